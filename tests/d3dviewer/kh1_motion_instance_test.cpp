// A Kingdom Hearts model with its motions on a model instance, under the synthetic game program:
// picking a motion and updating skins the mesh with the matrices the game's routine leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "d3dviewer/renderer/model_instance.h"
#include "eemu/kh1_driver.h"
#include "fixtures/kh1_mset_writer.h"
#include "fixtures/kh1_program_writer.h"
#include "fixtures/kh1_writer.h"
#include "formats/game_program.h"
#include "formats/kh1/kh1_handler.h"

namespace {

void write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void expectNear(const Vec4& got, const Vec4& expected) {
  EXPECT_NEAR(got.x, expected.x, 1e-3f);
  EXPECT_NEAR(got.y, expected.y, 1e-3f);
  EXPECT_NEAR(got.z, expected.z, 1e-3f);
}

// Every skinned position of every mesh is its terms carried by their bones' matrices.
void expectSkinnedWithBoneMatrices(ModelInstance* instance) {
  int checked = 0;
  for (const MeshSet& set : instance->meshSets)
    for (const SkinnedMesh& skinned : set.skinnedMeshes) {
      const Mesh& mesh = *skinned.source;
      for (const SingleVertex& r : mesh.singlePositions) {
        expectNear(skinned.skinnedPositions[r.vertex], vecMulMatrix(r.value, instance->bones[r.bone].matrix));
        ++checked;
      }
      for (const InfluenceGroup& g : mesh.positionGroups) {
        Vec4 sum = {0, 0, 0, 0};
        for (int32_t k = 0; k < g.count; ++k) {
          const WeightedVertex& w = mesh.weightedPositions[g.first + k];
          Vec4 term = vecMulMatrix(w.value, instance->bones[w.bone].matrix);
          sum = {sum.x + term.x, sum.y + term.y, sum.z + term.z, sum.w + term.w};
        }
        expectNear(skinned.skinnedPositions[g.vertex], sum);
        ++checked;
      }
    }
  EXPECT_GT(checked, 0);
}

TEST(Kh1MotionInstanceTest, PickedMotionSkinsTheMeshWithTheRoutinesMatrices) {
  auto dir = std::filesystem::temp_directory_path() / "quorvane_kh1_motion_instance_test";
  std::filesystem::create_directories(dir);
  write(dir / "model.MDLS", kh1fixture::writeMdls(kh1fixture::sampleModel()));
  write(dir / "model.mset", writeMsetWithMotion({0, 0, 0, 0, 0, 0x1234, 0, 0}));
  installEeMotionEngine();
  installGameProgramImage(writeKh1Program());
  {
    Kh1Handler handler;
    ASSERT_TRUE(motionEngine()->ready());
    Scene* scene = handler.load((dir / "model.MDLS").string().c_str()).release();
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->groups.count(), 1);
    auto* instance = new ModelInstance(scene);  // takes the Scene's one reference

    setAnimation(instance, 0, 0);
    EXPECT_TRUE(instance->playing);
    EXPECT_FALSE(instance->poseDirty);  // the motion's matrices stand; posing must not overwrite them
    updateInstance(instance);
    expectSkinnedWithBoneMatrices(instance);
    float before = instance->bones[0].matrix.m[12];

    gFrameStep = 2.0f;  // one paint advances the motion ...
    updateInstance(instance);
    gFrameStep = 0.0f;
    EXPECT_NE(instance->bones[0].matrix.m[12], before);
    updateInstance(instance);  // ... and the next paint skins with what it applied
    expectSkinnedWithBoneMatrices(instance);

    delete instance;  // releases and frees the Scene
  }
  installMotionEngine(nullptr);
  freeGameProgram();
  std::filesystem::remove_all(dir);
}

}  // namespace
