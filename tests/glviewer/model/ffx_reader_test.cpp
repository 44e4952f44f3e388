// Final Fantasy X archives through the OpenGL edition: Euler bones, one Batch a strip group, unit
// texture coordinates, R, G, B, A texels, the root transform, the four animation groups, and what
// a damaged file gives.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "formats/ps2_texture.h"
#include "gl_test_support.h"

namespace {

using gltest::Bytes;
using gltest::CountingProgramSets;
using gltest::put;

// Computed in double and then narrowed, because the test compares exactly; for example, 9000
// hundredths gives 90.0 × 0.017444… ≈ 1.57.
float storedAngle(int16_t hundredthsOfADegree) {
  return static_cast<float>(hundredthsOfADegree / 100.0 * 0.017444444444444446);
}

TEST(GlFfxReader, BonesKeepTheirEulerAnglesAndTheRootHasNoParent) {
  const ffxw::Archive archive = ffxw::featureArchive();
  std::unique_ptr<glviewer::Scene> scene = gltest::loadFfx(archive);
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->bones.size(), archive.model.bones.size());
  for (size_t i = 0; i < archive.model.bones.size(); ++i) {
    SCOPED_TRACE(i);
    const ffxw::Bone& w = archive.model.bones[i];
    const glviewer::Bone& b = scene->bones[i];
    // The root's parent is always -1, whatever the file stores for it.
    EXPECT_EQ(b.parent, i == 0 ? -1 : w.parent);  // the stored root parent is 7
    EXPECT_EQ(b.rotation.x, storedAngle(w.rotation[0]));
    EXPECT_EQ(b.rotation.y, storedAngle(w.rotation[1]));
    EXPECT_EQ(b.rotation.z, storedAngle(w.rotation[2]));
    EXPECT_EQ(b.translation.x, w.translation[0]);
    EXPECT_EQ(b.translation.z, w.translation[2]);
    // 0.000244140625 is 1/4096, so a stored 4096 reads as a scale of 1.0.
    EXPECT_EQ(b.scale.y, static_cast<float>(w.scale[1] * 0.000244140625));
    // Every bone's matrix starts as the identity: k % 5 == 0 picks indices 0, 5, 10 and 15, the
    // diagonal of a 4×4.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(b.matrix.m[k], k % 5 == 0 ? 1.0f : 0.0f);
  }
  // A half turn about x and 1/128 of the file's scale, as Euler angles.
  EXPECT_EQ(scene->rootRotation.x, 3.1415927f);
  EXPECT_EQ(scene->rootRotation.y, 0.0f);
  EXPECT_EQ(scene->rootRotation.z, 0.0f);
  // 0.0078125 is 1/128.
  EXPECT_EQ(scene->rootScale.x, 0.0078125f);
  EXPECT_EQ(scene->rootScale.z, 0.0078125f);
  EXPECT_EQ(scene->rootTranslation.y, 0.0f);
  // FFX scenes carry no palettes, and loading alone uploads no texture.
  EXPECT_TRUE(scene->palettes.empty());
  EXPECT_FALSE(scene->texturesUploaded);
}

// One bone, one part of three strip groups: the first two share their texture and flags.
ffxw::Archive threeGroupArchive() {
  ffxw::Archive a;
  ffxw::Model& m = a.model;
  m.bones.resize(1);
  ffxw::Part part;
  // Four slots whose position x and normal y equal their index, so a triangle's slots can be read
  // back from its data.
  for (int i = 0; i < 4; ++i) {
    part.defaultPositions.push_back({int16_t(i), 0, 0});
    part.defaultNormals.push_back({0, int16_t(i), 0});
  }
  // Each corner uses one slot for both its position and its normal, with u and v in the writer's
  // fixed16 form.
  auto corner = [](uint16_t slot, double u, double v) {
    return ffxw::Corner{slot, slot, ffxw::fixed16(u), ffxw::fixed16(v)};
  };
  ffxw::StripGroup first;
  first.flags = ffxw::kTriangleList;
  first.texture = 0;
  first.corners = {corner(0, 0, 0), corner(1, 32, 0), corner(2, 32, 96)};
  // Copying the first group gives the second the same flags and texture; only its corners differ.
  ffxw::StripGroup second = first;
  second.corners = {corner(1, 16, 16), corner(2, 64, 64), corner(3, 0, 32)};
  ffxw::StripGroup third;
  third.flags = ffxw::kStrips | ffxw::kTwoSided;
  third.texture = 1;
  // One strip packet of four corners gives two triangles; this group is two-sided and uses texture
  // 1.
  third.packets = {{{corner(0, 8, 4), corner(1, 16, 8), corner(2, 24, 12), corner(3, 4, 2)}}};
  part.groups = {first, second, third};
  m.parts = {part};
  ffxw::Clut clut{};
  m.palettes = {clut};
  m.images = {{64, 64, std::vector<uint8_t>(64 * 64)}, {32, 16, std::vector<uint8_t>(32 * 16)}};
  // Texture 0 is 64 by 64 and texture 1 is 32 by 16; these are the divisors in the expected unit
  // coordinates.
  m.textures = {{0, 0, 64, 64}, {1, 0, 32, 16}};
  return a;
}

TEST(GlFfxReader, EachStripGroupIsOneBatchWithUnitTextureCoordinates) {
  CountingProgramSets programSets;
  std::unique_ptr<glviewer::Scene> scene = gltest::loadFfx(threeGroupArchive());
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->meshSets.count(), 1);
  ASSERT_EQ(scene->meshSets[0].meshes.count(), 1);
  const glviewer::Mesh& mesh = scene->meshSets[0].meshes[0];
  ASSERT_EQ(mesh.batches.count(), 3);  // quorvane joins the first two into one material group
  // One program set is made for each Batch.
  EXPECT_EQ(programSets.made, 3);

  struct Expected {
    bool twoSided;
    int32_t texture;
    std::vector<std::array<float, 6>> uv;  // u0 u1 u2 v0 v1 v2 of each triangle
  } expected[] = {
      {false, 0, {{32 / 64.0f, 32 / 64.0f, 0, 96 / 64.0f, 0, 0}}},  // list corners come reversed
      {false, 0, {{0, 1, 16 / 64.0f, 32 / 64.0f, 1, 16 / 64.0f}}},
      {true,
       1,
       {{8 / 32.0f, 16 / 32.0f, 24 / 32.0f, 4 / 16.0f, 8 / 16.0f, 12 / 16.0f},
        {4 / 32.0f, 24 / 32.0f, 16 / 32.0f, 2 / 16.0f, 12 / 16.0f, 8 / 16.0f}}},
  };
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const glviewer::Batch& batch = mesh.batches[b];
    EXPECT_TRUE(batch.lit);
    EXPECT_FALSE(batch.secondPass);
    EXPECT_EQ(batch.twoSided, expected[b].twoSided);
    EXPECT_EQ(batch.textureIndex, expected[b].texture);
    EXPECT_NE(batch.programSet, nullptr);
    ASSERT_EQ(batch.triangles.size(), expected[b].uv.size());
    for (size_t t = 0; t < expected[b].uv.size(); ++t)
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(batch.triangles[t].u[c], expected[b].uv[t][c]) << "triangle " << t << " corner " << c;
        EXPECT_EQ(batch.triangles[t].v[c], expected[b].uv[t][3 + c]) << "triangle " << t << " corner " << c;
      }
  }
  // The second strip triangle swaps its first and third corners: slots 3, 2, 1.
  EXPECT_EQ(mesh.batches[2].triangles[1].positions[0], 3);
  EXPECT_EQ(mesh.batches[2].triangles[1].normals[2], 1);
  scene.reset();
  // The Scene owns its program sets: once it is destroyed, none is left alive.
  EXPECT_EQ(programSets.alive, 0);
}

TEST(GlFfxReader, TexelsAreRedGreenBlueAlpha) {
  const ffxw::Archive archive = ffxw::featureArchive();
  std::unique_ptr<glviewer::Scene> scene = gltest::loadFfx(archive);
  ASSERT_TRUE(scene);
  const ffxw::Model& m = archive.model;
  ASSERT_EQ(scene->textures.size(), m.textures.size());
  for (size_t j = 0; j < m.textures.size(); ++j) {
    const ffxw::TextureRecord& record = m.textures[j];
    const glviewer::Texture& t = scene->textures[j];
    ASSERT_EQ(t.width, record.width);
    ASSERT_EQ(t.height, record.height);
    const std::vector<uint8_t>& indices = m.images[record.image].indices;
    const ffxw::Clut& clut = m.palettes[record.palette];
    for (size_t k = 0; k < size_t(t.width) * t.height; ++k) {
      // Each index is looked up through clutIndex in the raw palette; only alpha is converted,
      // through expandPs2Alpha.
      const uint8_t* stored = &clut[4 * clutIndex(indices[k])];
      const uint8_t* texel = &t.pixels[4 * k];
      ASSERT_EQ(texel[0], stored[0]) << "texture " << j << " texel " << k;
      ASSERT_EQ(texel[1], stored[1]);
      ASSERT_EQ(texel[2], stored[2]);
      ASSERT_EQ(texel[3], expandPs2Alpha(stored[3]));
    }
  }
}

TEST(GlFfxReader, FourGroupsInMemberOrderWithTheMissingThirdEmpty) {
  std::unique_ptr<glviewer::Scene> scene = gltest::loadFfx(ffxw::featureArchive(), true);
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->groups.count(), 4);
  // Entries per group, in member order; the third group has no member and stays empty.
  const int32_t counts[4] = {2, 1, 0, 3};
  for (int g = 0; g < 4; ++g) {
    ASSERT_EQ(scene->groups[g].animations.count(), counts[g]) << g;
    for (const auto& animation : scene->groups[g].animations) EXPECT_NE(animation, nullptr);
  }
  const glviewer::BoneAnimation& walk = *scene->groups[0].animations[0];
  EXPECT_EQ(walk.length, 5.0f);
  EXPECT_EQ(walk.boneCount, 2);
  // Nine channels per bone: 2 bones give 18.
  EXPECT_EQ(walk.channels.count(), 18);
  EXPECT_EQ(scene->groups[0].animations[1]->length, 0.0f);
  // "2.ffa" animates six bones of a five-bone model: it keeps its own count.
  EXPECT_EQ(scene->groups[1].animations[0]->boneCount, 6);
  // Six bones give 6 × 9 = 54 channels.
  EXPECT_EQ(scene->groups[1].animations[0]->channels.count(), 54);
}

// A damaged animation member costs only what it cannot give: the Scene still loads.
TEST(GlFfxReader, DamagedAnimationsGiveNullEntriesOrAnEmptyGroup) {
  using Damage = std::function<void(Bytes&, const ffxw::AnimationLayout&)>;
  const struct {
    const char* what;
    Damage damage;
    // An empty list means the damage leaves the group with no entries at all.
    std::vector<bool> present;  // which entries of "1.ffa" stay
  } cases[] = {
      {"header outside", [](Bytes& b, auto&) { put<int32_t>(b, 12, static_cast<int32_t>(b.size())); }, {}},
      {"index past the member", [](Bytes& b, auto& l) { put<uint16_t>(b, l.header + 10, 0xFFFF); }, {}},
      {"first animation outside",
       [](Bytes& b, auto& l) { put<int32_t>(b, l.index + 12, 0x7FFFFFFF); },
       {false, true}},
      {"selector words outside",
       [](Bytes& b, auto& l) { put<int32_t>(b, l.animations[1] + 8, 0x7FFFFFF0); },
       {true, false}},
      {"more bones than selector words",
       [](Bytes& b, auto& l) { put<uint16_t>(b, l.animations[0] + 2, 0xFFFF); },
       {false, true}},
      {"keyed codes past the member", [](Bytes& b, auto& l) { b.resize(l.values[0] + 3); }, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gltest::FeatureMembers f;
    // The damage goes to the first animation member at offsets from its layout; put asserts that
    // the write fits, and the following check ends the test if it does not.
    c.damage(f.ffa[0], f.animationLayout[0]);
    if (HasFatalFailure()) return;
    // tar() rebuilds the archive from the members, including the damaged one.
    std::unique_ptr<glviewer::Scene> scene = glviewer::loadFfxSceneFromMemory(f.tar());
    ASSERT_TRUE(scene);
    const glviewer::AnimationGroup& group = scene->groups[0];
    ASSERT_EQ(group.animations.size(), c.present.size());
    for (size_t i = 0; i < c.present.size(); ++i)
      EXPECT_EQ(group.animations[i] != nullptr, c.present[i]) << i;
    // The second group comes from another member and must keep its one entry.
    EXPECT_EQ(scene->groups[1].animations.count(), 1);  // the other members are untouched
  }
}

// The skinning indexes its arrays with every vertex, bone and corner index the reader gives, so
// the shared steps refuse a file with one outside its array: one case of each kind.
TEST(GlFfxReader, IndicesOutsideTheirArraysGiveNoScene) {
  using Damage = std::function<void(Bytes&, const ffxw::ModelLayout&)>;
  const struct {
    const char* what;
    Damage damage;
  } cases[] = {
      {"vertex: a single names a missing slot",
       [](Bytes& b, auto& l) { put<uint16_t>(b, l.positionPacketData[0] + 4 + 6, 8); }},
      {"vertex: a run names a slot past the part",
       [](Bytes& b, auto& l) { put<uint16_t>(b, l.positionPacketData[0] + 4 + 16 + 2, 1); }},
      {"bone: an unpack entry names a missing bone",
       [](Bytes& b, auto& l) { put<uint16_t>(b, l.normalUnpack, 5); }},
      {"bone: a part's default bone is missing", [](Bytes& b, auto& l) { put<uint16_t>(b, l.partTable, 5); }},
      {"triangle: a corner names a missing position",
       [](Bytes& b, auto& l) { put<uint16_t>(b, l.groupData[0][0], 8); }},
      {"triangle: a corner names a missing normal",
       [](Bytes& b, auto& l) { put<uint16_t>(b, l.groupData[0][0] + 2, 6); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gltest::FeatureMembers f;
    // Each case damages only the model member, at one offset taken from its layout.
    c.damage(f.ffm, f.layout);
    if (HasFatalFailure()) return;
    EXPECT_EQ(glviewer::loadFfxSceneFromMemory(f.tar()), nullptr);
  }
  // The undamaged members load, so each refusal above comes from its own single write.
  EXPECT_TRUE(glviewer::loadFfxSceneFromMemory(gltest::FeatureMembers().tar()));
}

TEST(GlFfxReader, NoModelMemberOrNoFileGivesNoScene) {
  // An archive holding only an animation member has no model, so no Scene is made.
  EXPECT_EQ(glviewer::loadFfxSceneFromMemory(ffxw::writeTar({{"1.ffa", gltest::FeatureMembers().ffa[0]}})),
            nullptr);
  // An empty buffer and a path that does not exist both give null rather than a Scene.
  EXPECT_EQ(glviewer::loadFfxSceneFromMemory({}), nullptr);
  EXPECT_EQ(glviewer::loadFfxScene("no such folder/model.FFB"), nullptr);
}

}  // namespace
