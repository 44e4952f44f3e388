// A Kingdom Hearts model with its motions, played end to end under the synthetic game program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "eemu/ee_memory.h"
#include "eemu/kh1_driver.h"
#include "fixtures/kh1_mset_writer.h"
#include "fixtures/kh1_program_writer.h"
#include "fixtures/kh1_writer.h"
#include "formats/game_program.h"
#include "formats/kh1/kh1_handler.h"
#include "formats/kh1/kh1_model.h"
#include "formats/kh1/kh1_mset.h"

namespace {

using ::testing::ElementsAreArray;

// Writes a sample model and a motion set beside it in a temporary directory, then installs the
// emulator-backed motion engine before each test. In the motion's word list, the sixth word,
// 0x1234, is the one the set-up relocates.
class Kh1MotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / "quorvane_kh1_motion_test";
    std::filesystem::create_directories(dir_);
    model_ = kh1fixture::writeMdls(kh1fixture::sampleModel());
    write(dir_ / "model.MDLS", model_);
    write(dir_ / "model.mset", writeMsetWithMotion({0, 0, 0, 0, 0, 0x1234, 0, 0}));
    installEeMotionEngine();
  }
  void TearDown() override {
    // Uninstalls the engine and frees the game program, so neither is left in place for later
    // tests.
    installMotionEngine(nullptr);
    freeGameProgram();
    std::filesystem::remove_all(dir_);
  }
  static void write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Copies the scene's rest bones into a fresh pose, so applying a motion never alters the scene
  // itself.
  static InstancePose poseOf(const Scene& scene) {
    InstancePose pose;
    pose.bones.reset(scene.bones.count());
    for (int32_t i = 0; i < scene.bones.count(); ++i) pose.bones[i] = scene.bones[i];
    return pose;
  }

  std::filesystem::path dir_;
  std::vector<uint8_t> model_;
};

TEST_F(Kh1MotionTest, PickingAMotionPutsTheRoutinesMatricesIntoTheBones) {
  std::vector<uint8_t> program = writeKh1Program();
  installGameProgramImage(program);
  Kh1Handler handler;
  ASSERT_TRUE(motionEngine()->ready());
  std::unique_ptr<Scene> scene = handler.load((dir_ / "model.MDLS").string().c_str());
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->groups.count(), 1);
  ASSERT_EQ(scene->groups[0].animations.count(), 1);
  Animation* motion = scene->groups[0].animations[0].get();
  EXPECT_STREQ(motion->name, "anim0000");
  ASSERT_GE(scene->bones.count(), 3);

  InstancePose pose = poseOf(*scene);
  // Resetting the motion runs the set-up routine. That is why the witness words can be checked
  // right after this call.
  motion->reset(pose);
  // The set-up routine saw the relocated model and motion words.
  uint32_t modelWord;
  std::memcpy(&modelWord, model_.data() + 0xc4, 4);
  // The model word at 0xc4 appears relocated by 0x5900c0, and the motion word by 0x100000.
  EXPECT_EQ(fetchWord(kKh1ProgramWitness + 16), modelWord + 0x5900c0u);
  EXPECT_EQ(fetchWord(kKh1ProgramWitness + 20), 0x1234u + 0x100000u);

  // The dirty flags are preset to the opposite of what apply should leave, so both changes are
  // visible.
  pose.poseDirty = true;
  pose.skinDirty = false;
  motion->advance(2.5f);
  motion->apply(pose);
  std::vector<float> bone0(pose.bones[0].matrix.m, pose.bones[0].matrix.m + 16);
  EXPECT_THAT(bone0, ElementsAreArray(
                         {2.f, 0.f, 0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 2.f, 4.f, 6.f, 8.f, 2.5f, 4.f, 6.f, 1.f}));
  std::vector<float> bone2(pose.bones[2].matrix.m, pose.bones[2].matrix.m + 16);
  EXPECT_THAT(bone2, ElementsAreArray({0.5f, 0.f, 0.f, 0.f, 0.f, 0.5f, 0.f, 0.f, 0.f, 0.f, 0.5f, 0.f, -1.f,
                                       -2.f, -3.f, 1.f}));
  EXPECT_FALSE(pose.poseDirty);
  EXPECT_TRUE(pose.skinDirty);

  // The next update carries the next time.
  motion->advance(1.0f);
  motion->apply(pose);
  // Times accumulate across advances: 2.5 + 1.0 gives 3.5 in bone 0's element 12.
  EXPECT_EQ(pose.bones[0].matrix.m[12], 3.5f);
}

TEST_F(Kh1MotionTest, WithoutAGameProgramMotionsAreListedAndTheModelStaysAtRest) {
  // Skipped when storedGameProgramStream is non-empty, as the skip message says.
  if (!storedGameProgramStream().empty()) GTEST_SKIP() << "this build carries a game program";
  installGameProgramImage({});
  Kh1Handler handler;
  EXPECT_FALSE(motionEngine()->ready());
  std::unique_ptr<Scene> scene = handler.load((dir_ / "model.MDLS").string().c_str());
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->groups.count(), 1);
  ASSERT_EQ(scene->groups[0].animations.count(), 1);
  Animation* motion = scene->groups[0].animations[0].get();
  InstancePose pose = poseOf(*scene);
  Matrix4 before = pose.bones[0].matrix;
  motion->reset(pose);
  motion->advance(2.0f);
  motion->apply(pose);
  // With no ready engine, apply leaves the bone bytes unchanged and poseDirty still set.
  EXPECT_EQ(std::memcmp(&pose.bones[0].matrix, &before, sizeof before), 0);
  EXPECT_TRUE(pose.poseDirty);
}

}  // namespace
