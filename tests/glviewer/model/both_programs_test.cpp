// Each fixture file through both programs' readers: what their shared steps give must agree
// (bones, skinning streams with their weights, triangle corners, texels and palettes up to byte
// order, animation keys), so a divergence in a shared step shows at once.

#include <gtest/gtest.h>

#include <functional>

#include "formats/ffx/ffa_animation.h"
#include "formats/ffx/ffx_reader.h"
#include "formats/kh1/kh1_model.h"
#include "gl_test_support.h"

namespace fx = kh1fixture;

namespace {

using gltest::sameTexelUpToByteOrder;

struct Loaded {
  std::unique_ptr<Scene> quorvane;
  std::unique_ptr<glviewer::Scene> gl;
};

// Writes the archive once, so both readers parse identical bytes; `compressed` selects the
// writer's compressed form.
Loaded loadFfxBoth(const ffxw::Archive& archive, bool compressed) {
  const std::vector<uint8_t> file = ffxw::writeFfb(archive, compressed);
  return {loadFfxSceneFromMemory(file), glviewer::loadFfxSceneFromMemory(file)};
}

// As with loadFfxBoth, one written MDLS buffer feeds both readers, so any difference comes from
// the readers and not from the input.
Loaded loadKh1Both(const fx::Model& model) {
  const std::vector<uint8_t> file = fx::writeMdls(model);
  return {readMdls(file), glviewer::readMdls(file)};
}

// The count is asserted first, so the loop never indexes past the shorter array; every field is
// then compared exactly, since a shared step must give bit-identical floats.
void expectSameBones(const Scene& q, const glviewer::Scene& g) {
  ASSERT_EQ(q.bones.count(), g.bones.count());
  for (int32_t i = 0; i < q.bones.count(); ++i) {
    SCOPED_TRACE(i);
    const Bone& a = q.bones[i];
    const glviewer::Bone& b = g.bones[i];
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.translation.x, b.translation.x);
    EXPECT_EQ(a.translation.y, b.translation.y);
    EXPECT_EQ(a.translation.z, b.translation.z);
    EXPECT_EQ(a.scale.x, b.scale.x);
    EXPECT_EQ(a.scale.y, b.scale.y);
    EXPECT_EQ(a.scale.z, b.scale.z);
    // quorvane keeps the quaternion of the angles this edition keeps.
    Quaternion fromEuler;
    // This edition keeps Euler angles; converting them with the same quatFromEuler call gives
    // exact equality only if both programs hold the same angles.
    quatFromEuler(&fromEuler, b.rotation.x, b.rotation.y, b.rotation.z);
    EXPECT_EQ(a.rotation.x, fromEuler.x);
    EXPECT_EQ(a.rotation.y, fromEuler.y);
    EXPECT_EQ(a.rotation.z, fromEuler.z);
    EXPECT_EQ(a.rotation.w, fromEuler.w);
  }
}

// The Final Fantasy X builders set the root transform; a Kingdom Hearts Scene keeps each
// edition's construction values.
void expectSameRoot(const Scene& q, const glviewer::Scene& g) {
  // Only some components are compared: x and w of the rotation, x and z of the scale, and y of the
  // translation; the caller runs this only for the FFX cases.
  Quaternion fromEuler;
  quatFromEuler(&fromEuler, g.rootRotation.x, g.rootRotation.y, g.rootRotation.z);
  EXPECT_EQ(q.rootRotation.x, fromEuler.x);
  EXPECT_EQ(q.rootRotation.w, fromEuler.w);
  EXPECT_EQ(q.rootScale.x, g.rootScale.x);
  EXPECT_EQ(q.rootScale.z, g.rootScale.z);
  EXPECT_EQ(q.rootTranslation.y, g.rootTranslation.y);
}

// Checks, for positions or normals, the three skinning streams: single-bone entries, groups that
// name a vertex and a run of terms by first and count, and the weighted terms themselves.
void expectSameStreams(const Array<::SingleVertex>& qs, const Array<::InfluenceGroup>& qg,
                       const Array<::WeightedVertex>& qw, const Array<glviewer::SingleVertex>& gs,
                       const Array<glviewer::InfluenceGroup>& gg, const Array<glviewer::WeightedVertex>& gw) {
  ASSERT_EQ(qs.count(), gs.count());
  for (int32_t i = 0; i < qs.count(); ++i) {
    EXPECT_EQ(qs[i].vertex, gs[i].vertex) << "single " << i;
    EXPECT_EQ(qs[i].bone, gs[i].bone) << "single " << i;
    EXPECT_EQ(qs[i].value.x, gs[i].value.x) << "single " << i;
    EXPECT_EQ(qs[i].value.y, gs[i].value.y) << "single " << i;
    EXPECT_EQ(qs[i].value.z, gs[i].value.z) << "single " << i;
  }
  ASSERT_EQ(qg.count(), gg.count());
  for (int32_t i = 0; i < qg.count(); ++i) {
    EXPECT_EQ(qg[i].vertex, gg[i].vertex) << "group " << i;
    EXPECT_EQ(qg[i].count, gg[i].count) << "group " << i;
    EXPECT_EQ(qg[i].first, gg[i].first) << "group " << i;
  }
  ASSERT_EQ(qw.count(), gw.count());
  for (int32_t i = 0; i < qw.count(); ++i) {
    EXPECT_EQ(qw[i].bone, gw[i].bone) << "term " << i;
    EXPECT_EQ(qw[i].value.x, gw[i].value.x) << "term " << i;
    EXPECT_EQ(qw[i].value.y, gw[i].value.y) << "term " << i;
    EXPECT_EQ(qw[i].value.z, gw[i].value.z) << "term " << i;
    // quorvane keeps a term's weight in the fourth component of value, while this edition keeps it
    // in its own field.
    EXPECT_EQ(qw[i].value.w, gw[i].weight) << "term " << i;
  }
}

// A triangle with what its Batch draws it with.
struct DrawnTriangle {
  // Corner data is copied in by drawn(); the last three fields come from the Batch that draws the
  // triangle.
  int32_t positions[3], normals[3];
  float u[3], v[3];
  int32_t texture;
  bool twoSided, secondPass;
};

// Exact float comparison of every corner's u and v; std::vector's == on the drawn() lists calls
// this for each element.
bool operator==(const DrawnTriangle& a, const DrawnTriangle& b) {
  for (int c = 0; c < 3; ++c)
    if (a.positions[c] != b.positions[c] || a.normals[c] != b.normals[c] || a.u[c] != b.u[c] ||
        a.v[c] != b.v[c])
      return false;
  return a.texture == b.texture && a.twoSided == b.twoSided && a.secondPass == b.secondPass;
}

// What a Batch draws its triangles with, in either edition.
DrawnTriangle drawing(const ::Batch& batch) {
  // The drawing settings of a quorvane Batch come from its first TextureSlot only.
  const TextureSlot& slot = batch.slots[0];
  // Corners stay zeroed here; drawn() fills them for each triangle.
  return {{}, {}, {}, {}, slot.textureIndex, slot.twoSided, slot.secondPass};
}
DrawnTriangle drawing(const glviewer::Batch& batch) {
  return {{}, {}, {}, {}, batch.textureIndex, batch.twoSided, batch.secondPass};
}

// The Batches split a Mesh's triangles differently (material groups, strip groups), but in the
// same order: laid end to end they must be the same triangles, drawn alike.
template <class MeshT>
std::vector<DrawnTriangle> drawn(const MeshT& mesh) {
  std::vector<DrawnTriangle> out;
  for (const auto& batch : mesh.batches) {
    for (const auto& t : batch.triangles) {
      // Every triangle carries its own Batch's settings, so a different split still compares
      // equal: one Batch of triangles A, B and two Batches A | B both give [A, B], provided both
      // triangles have the same texture and flags.
      DrawnTriangle d = drawing(batch);
      for (int c = 0; c < 3; ++c) {
        d.positions[c] = t.positions[c];
        d.normals[c] = t.normals[c];
        d.u[c] = t.u[c];
        d.v[c] = t.v[c];
      }
      out.push_back(d);
    }
  }
  return out;
}

void expectSameMeshes(const Scene& q, const glviewer::Scene& g) {
  // Every fixture is expected to give exactly one shape and one mesh set; any other count stops
  // the check before the meshes are indexed.
  ASSERT_EQ(q.shapes.count(), 1);
  ASSERT_EQ(g.meshSets.count(), 1);
  const Array<::Mesh>& qm = q.shapes[0].meshes;
  const Array<glviewer::Mesh>& gm = g.meshSets[0].meshes;
  ASSERT_EQ(qm.count(), gm.count());
  for (int32_t k = 0; k < qm.count(); ++k) {
    SCOPED_TRACE(::testing::Message() << "mesh " << k);
    expectSameStreams(qm[k].singlePositions, qm[k].positionGroups, qm[k].weightedPositions,
                      gm[k].singlePositions, gm[k].positionGroups, gm[k].weightedPositions);
    expectSameStreams(qm[k].singleNormals, qm[k].normalGroups, qm[k].weightedNormals, gm[k].singleNormals,
                      gm[k].normalGroups, gm[k].weightedNormals);
    // Vector equality checks the lengths first, then each triangle in order.
    EXPECT_TRUE(drawn(qm[k]) == drawn(gm[k]));
  }
}

void expectSameTextures(const Scene& q, const glviewer::Scene& g) {
  ASSERT_EQ(q.textures.count(), g.textures.count());
  for (int32_t j = 0; j < q.textures.count(); ++j) {
    const Texture& a = q.textures[j];
    const Texture& b = g.textures[j];
    // Width, height and pixel count are asserted first, so the texel loop reads the same layout in
    // both; k steps by four bytes, e.g. k = 8 is texel 2.
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.pixels.count(), b.pixels.count());
    for (int32_t k = 0; k < a.pixels.count(); k += 4)
      ASSERT_TRUE(sameTexelUpToByteOrder(&a.pixels[k], &b.pixels[k]))
          << "texture " << j << " texel " << k / 4;
  }
  ASSERT_EQ(q.palettes.count(), g.palettes.count());
  for (int32_t j = 0; j < q.palettes.count(); ++j) {
    // raw is compared byte for byte over 256 four-byte entries, while ordered is compared only up
    // to byte order.
    EXPECT_EQ(std::memcmp(q.palettes[j].raw, g.palettes[j].raw, 1024), 0);
    for (int i = 0; i < 256; ++i)
      ASSERT_TRUE(sameTexelUpToByteOrder(&q.palettes[j].ordered[4 * i], &g.palettes[j].ordered[4 * i]));
  }
}

// quorvane expands each channel into keys at load; this edition samples its channels. At every
// whole frame they must give the same value.
void expectSameAnimations(const Scene& q, const glviewer::Scene& g) {
  ASSERT_EQ(q.groups.count(), g.groups.count());
  for (int32_t n = 0; n < q.groups.count(); ++n) {
    const auto& qa = q.groups[n].animations;
    const auto& ga = g.groups[n].animations;
    ASSERT_EQ(qa.count(), ga.count()) << "group " << n;
    for (int32_t i = 0; i < qa.count(); ++i) {
      SCOPED_TRACE(::testing::Message() << "group " << n << " animation " << i);
      // dynamic_cast yields null for any animation that is not an FfxAnimation, and the assertion
      // then fails instead of dereferencing it.
      const auto* a = dynamic_cast<const FfxAnimation*>(qa[i].get());
      const glviewer::BoneAnimation* b = ga[i].get();
      ASSERT_TRUE(a && b);
      ASSERT_EQ(a->length, b->length);
      ASSERT_EQ(a->trackBoneCount, b->boneCount);
      // Each bone owns nine consecutive channels: 0 to 2 are the rotation angles, and 3 to 8 are
      // matched against tracks 1 and 2 below.
      for (int32_t bone = 0; bone < b->boneCount; ++bone) {
        auto sample = [&](int c, int32_t k) {
          // Channels are sampled at whole frames, so key k of quorvane meets time k here.
          return b->channels[9 * bone + c]->sample(static_cast<float>(k));
        };
        // quorvane keeps a rotation as the quaternion of the three angles quorvane-gl samples.
        const FfxTrack& rotation = a->tracks[3 * bone];
        for (int32_t k = 0; k < rotation.keyCount; ++k) {
          Quaternion q;
          quatFromEuler(&q, sample(0, k), sample(1, k), sample(2, k));
          const Quaternion& key = rotation.rotations[k];
          ASSERT_TRUE(key.x == q.x && key.y == q.y && key.z == q.z && key.w == q.w)
              << "bone " << bone << " rotation, frame " << k;
        }
        for (int c = 3; c < 9; ++c) {
          // c / 3 maps channels 3 to 5 to the bone's second track and 6 to 8 to its third, and c %
          // 3 picks x, y or z; e.g. c = 7 reads key.y of track 3 * bone + 2.
          const FfxTrack& track = a->tracks[3 * bone + c / 3];
          for (int32_t k = 0; k < track.keyCount; ++k) {
            const FfxKey& key = track.keys[k];
            const float stored = c % 3 == 0 ? key.x : c % 3 == 1 ? key.y : key.z;
            ASSERT_EQ(sample(c, k), stored) << "bone " << bone << " channel " << c << " frame " << k;
          }
        }
      }
    }
  }
}

TEST(BothPrograms, TheSharedStepsAgreeOnEveryFixture) {
  const struct {
    const char* what;
    std::function<Loaded()> load;
    // True only for the FFX cases, whose builders set a root transform that expectSameRoot can
    // compare.
    bool rootBuilt;
  } cases[] = {
      {"FFX feature archive", [] { return loadFfxBoth(ffxw::featureArchive(), false); }, true},
      {"FFX feature archive, compressed", [] { return loadFfxBoth(ffxw::featureArchive(), true); }, true},
      {"FFX sample figure", [] { return loadFfxBoth(ffxw::sampleArchive(), true); }, true},
      {"KH1 sample model", [] { return loadKh1Both(fx::sampleModel()); }, false},
      {"KH1 textures only",
       [] {
         // A model with textures only: both readers must still agree on an empty skeleton and give
         // exactly one mesh set.
         fx::Model m;
         m.textures = fx::sampleModel().textures;
         return loadKh1Both(m);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case loads afresh, so no Scene is shared between cases.
    Loaded loaded = c.load();
    ASSERT_TRUE(loaded.quorvane);
    ASSERT_TRUE(loaded.gl);
    expectSameBones(*loaded.quorvane, *loaded.gl);
    if (c.rootBuilt) expectSameRoot(*loaded.quorvane, *loaded.gl);
    expectSameMeshes(*loaded.quorvane, *loaded.gl);
    expectSameTextures(*loaded.quorvane, *loaded.gl);
    expectSameAnimations(*loaded.quorvane, *loaded.gl);
  }
}

}  // namespace
