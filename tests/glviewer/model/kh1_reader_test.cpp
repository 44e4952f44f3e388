// Kingdom Hearts models through the OpenGL edition: Euler bones as stored, one SceneMeshSet whose
// Batches carry their settings, R, G, B, A texels and palettes, no animation groups, and files the
// shared steps refuse.

#include <gtest/gtest.h>

#include "formats/kh1/kh1_chain.h"
#include "formats/ps2_texture.h"
#include "gl_test_support.h"
#include "glviewer/model/palette.h"

namespace fx = kh1fixture;

namespace {

using gltest::CountingProgramSets;

std::unique_ptr<glviewer::Scene> read(const fx::Model& model, ReadError* error = nullptr) {
  return glviewer::readMdls(fx::writeMdls(model), error);
}

TEST(GlKh1Reader, BonesKeepTheirStoredEulerAngles) {
  const fx::Model model = fx::sampleModel();
  std::unique_ptr<glviewer::Scene> scene = read(model);
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->bones.size(), model.bones.size());
  const int32_t parents[] = {-1, 0, 1, 0};
  for (size_t i = 0; i < model.bones.size(); ++i) {
    SCOPED_TRACE(i);
    const fx::Bone& w = model.bones[i];
    const glviewer::Bone& b = scene->bones[i];
    EXPECT_EQ(b.parent, parents[i]);
    EXPECT_EQ(b.rotation.x, w.rotation[0]);
    EXPECT_EQ(b.rotation.y, w.rotation[1]);
    EXPECT_EQ(b.rotation.z, w.rotation[2]);
    EXPECT_EQ(b.scale.y, w.scale[1]);
    EXPECT_EQ(b.translation.z, w.translation[2]);
  }
  // The sample's root bone is stored with the angles (0.5, -1.0, 2.0).
  EXPECT_EQ(scene->bones[0].rotation.x, 0.5f);
  EXPECT_EQ(scene->bones[0].rotation.y, -1.0f);
  EXPECT_EQ(scene->bones[0].rotation.z, 2.0f);
  // No root transform of its own, and no animation groups.
  EXPECT_EQ(scene->rootScale.x, 1.0f);
  EXPECT_EQ(scene->rootRotation.x, 0.0f);
  EXPECT_TRUE(scene->groups.empty());
  EXPECT_EQ(scene->groups.data(), nullptr);
}

TEST(GlKh1Reader, AParentOutsideTheSkeletonIsNoParent) {
  fx::Model m;
  for (uint32_t field : {1023u, 0u, 0x3FEu, 2u}) m.bones.push_back({{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, field});
  std::unique_ptr<glviewer::Scene> scene = read(m);
  ASSERT_TRUE(scene);
  const int32_t parents[] = {-1, 0, -1, 2};  // 1022 names no bone of four; a later bone is kept
  for (int i = 0; i < 4; ++i) EXPECT_EQ(scene->bones[i].parent, parents[i]) << i;
}

TEST(GlKh1Reader, OneMeshSetWhoseBatchesCarryTheirSettings) {
  CountingProgramSets programSets;
  std::unique_ptr<glviewer::Scene> scene = read(fx::sampleModel());
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->meshSets.count(), 1);
  const glviewer::SceneMeshSet& set = scene->meshSets[0];
  ASSERT_EQ(set.meshes.count(), 4);  // 1 + the largest mesh index
  for (int empty : {0, 2}) EXPECT_EQ(set.meshes[empty].batches.count(), 0);
  const glviewer::Mesh& m1 = set.meshes[1];
  ASSERT_EQ(m1.batches.count(), 3);
  const int32_t textures[] = {1, 0, 1};
  const bool secondPass[] = {false, true, true};
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(m1.batches[b].textureIndex, textures[b]);
    EXPECT_EQ(m1.batches[b].secondPass, secondPass[b]);
    EXPECT_FALSE(m1.batches[b].lit);
    EXPECT_FALSE(m1.batches[b].twoSided);
    EXPECT_NE(m1.batches[b].programSet, nullptr);
  }
  EXPECT_EQ(programSets.made, 4);
  // Weighted positions only: a group per vertex, a term per influence, no normals.
  EXPECT_EQ(m1.singlePositions.count(), 0);
  EXPECT_EQ(m1.singleNormals.count() + m1.normalGroups.count() + m1.weightedNormals.count(), 0);
  EXPECT_EQ(m1.positionGroups.count(), 7 + 5 + 5);
  // Later parts' triangles are rebased by the vertex counts of the earlier ones.
  EXPECT_EQ(m1.batches[1].triangles[0].positions[0], 7);
  EXPECT_EQ(m1.batches[2].triangles[0].positions[0], 12);
  scene.reset();
  EXPECT_EQ(programSets.alive, 0);
}

TEST(GlKh1Reader, TexelsAndOrderedPalettesAreRedGreenBlueAlpha) {
  const fx::Model model = fx::sampleModel();
  std::unique_ptr<glviewer::Scene> scene = read(model);
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->textures.size(), model.textures.size());
  ASSERT_EQ(scene->palettes.size(), model.textures.size());
  for (size_t j = 0; j < model.textures.size(); ++j) {
    const fx::Texture& w = model.textures[j];
    const glviewer::Palette& p = scene->palettes[j];
    EXPECT_EQ(std::memcmp(p.raw, w.palette.data(), 1024), 0);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(std::memcmp(&p.ordered[4 * i], &w.palette[4 * clutIndex(i)], 4), 0) << "palette " << j;
    const glviewer::Texture& t = scene->textures[j];
    for (size_t k = 0; k < w.texels.size(); ++k) {
      const uint8_t* stored = &w.palette[4 * clutIndex(w.texels[k])];
      const uint8_t* texel = &t.pixels[4 * k];
      EXPECT_EQ(texel[0], stored[0]) << "texture " << j << " texel " << k;
      EXPECT_EQ(texel[1], stored[1]);
      EXPECT_EQ(texel[2], stored[2]);
      EXPECT_EQ(texel[3], expandPs2Alpha(stored[3]));
    }
  }
}

TEST(GlKh1Reader, PaletteReorderMovesEntriesAndKeepsTheirBytes) {
  uint8_t source[1024], destination[1024];
  for (int i = 0; i < 1024; ++i) source[i] = static_cast<uint8_t>(i / 4);
  source[4 * 8 + 0] = 0x10;
  source[4 * 8 + 1] = 0x20;
  source[4 * 8 + 2] = 0x30;
  source[4 * 8 + 3] = 0x40;
  glviewer::reorderClut(destination, source);
  EXPECT_EQ(destination[4 * 8], 16);  // entry 8 is stored entry 16
  const uint8_t kept[4] = {0x10, 0x20, 0x30, 0x40};
  EXPECT_EQ(std::memcmp(&destination[4 * 16], kept, 4), 0);  // and entry 16 is stored entry 8
  for (int i = 0; i < 8; ++i) EXPECT_EQ(destination[4 * i], i);
}

// The skinning indexes the bone copy with every influence: an influence whose bone lies outside
// the skeleton gives no Scene, and leaves the bone map as it was.
TEST(GlKh1Reader, AnInfluenceBoneOutsideTheSkeletonGivesNoScene) {
  fx::Model m;
  m.bones.resize(3);
  fx::MeshEntry e;
  fx::PlainVertex v;
  v.slotField = 40;
  e.chain = {fx::BoneMapRecord{3, 40, 0, {}}, fx::VertexBlock{1, true, {v, v, v}, {}}};
  m.entries = {e};
  kh1BoneMap.slots[40] = 1;
  ReadError error;
  EXPECT_EQ(read(m, &error), nullptr);
  EXPECT_STREQ(error.reason, "influence bone outside the skeleton");
  EXPECT_EQ(kh1BoneMap.slots[40], 1);
  m.bones.resize(4);
  EXPECT_TRUE(read(m, &error));
}

TEST(GlKh1Reader, AMissingFileGivesNoScene) {
  EXPECT_EQ(glviewer::loadKh1Scene("no such folder/model.MDLS"), nullptr);
  EXPECT_EQ(glviewer::readMdls({}), nullptr);
}

}  // namespace
