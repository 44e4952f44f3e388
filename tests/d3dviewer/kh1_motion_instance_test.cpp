// A Kingdom Hearts model with its motions on a model instance, under the synthetic game program:
// picking a motion and updating skins the mesh with the matrices the game's routine leaves; and
// a motion whose routine was stopped at the step bound is not run again on the next paints.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

// Stands in for the emulator: each frame run poses bone i at (i, time), until the routine is
// stopped at the step bound from `frameStopsAt` on; a set-up may be stopped too.
class StoppingEngine : public MotionEngine {
 public:
  void initialise(std::span<const uint8_t>) override {}
  void release() override {}
  bool ready() const override { return true; }
  bool setupMotion(std::span<const uint8_t>) override {
    ++setups;
    return !stopSetup;
  }
  const Matrix4* runFrame(float time) override {
    ++frames;
    if (time >= frameStopsAt) return nullptr;
    for (int i = 0; i < kKh1BoneMatrixCount; ++i) {
      matrices[i] = gIdentityMatrix;
      matrices[i].m[12] = static_cast<float>(i);
      matrices[i].m[13] = time;
    }
    return matrices;
  }

  bool stopSetup = false;
  float frameStopsAt = 1e9f;
  int setups = 0;
  int frames = 0;
  Matrix4 matrices[kKh1BoneMatrixCount];
};

// A model and its motions, loaded for each test from files of its own.
class StoppedMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane_stopped_motion_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    write(dir_ / "model.MDLS", kh1fixture::writeMdls(kh1fixture::sampleModel()));
    write(dir_ / "model.mset", writeMsetWithMotion({0, 0, 0, 0, 0, 0x1234, 0, 0}));
  }
  // Whatever a test changed of the process's emulator goes back, however the test ended.
  void TearDown() override {
    delete instance_;
    handler_.reset();
    installMotionEngine(nullptr);
    setKh1StepBound(kDefaultKh1StepBound);
    freeGameProgram();
    std::filesystem::remove_all(dir_);
  }
  // Loads the model under the installed engine, and paints once, as the view does on opening it.
  void open() {
    handler_ = std::make_unique<Kh1Handler>();
    Scene* scene = handler_->load((dir_ / "model.MDLS").string().c_str()).release();
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->groups.count(), 1);
    instance_ = new ModelInstance(scene);  // takes the Scene's one reference
    updateInstance(instance_);
  }
  void paint() {
    gFrameStep = 2.0f;
    updateInstance(instance_);
    gFrameStep = 0.0f;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Kh1Handler> handler_;
  ModelInstance* instance_ = nullptr;
};

TEST_F(StoppedMotionTest, AStoppedRoutineIsNotRunAgainUntilTheMotionIsPicked) {
  constexpr float kRest = -1.0f;
  struct Case {
    const char* what;
    bool stopSetup;
    float frameStopsAt;
    const char* steps;  // P: the motion is picked; .: the view paints
    int setups, frames;
    const char* stoppedRoutine;
    float poseTime;  // the time of the frame whose pose the model keeps, or kRest
  } cases[] = {
      {"a motion that plays runs its frame routine on every paint", false, 1e9f, "P.....", 1, 6, nullptr, 10},
      // Picked at 0, painted at 2, stopped at 4: the paints after that run nothing.
      {"a frame run stopped at the bound is not run again", false, 3, "P..........", 1, 3, "frame", 2},
      {"picking the motion again starts it afresh", false, 3, "P.....P..", 2, 6, "frame", 2},
      {"a frame run stopped on its first frame keeps the pose at rest", false, 0, "P....", 1, 1, "frame",
       kRest},
      {"a set-up stopped at the bound leaves nothing to run", true, 1e9f, "P.....", 1, 0, "set-up", kRest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoppingEngine engine;
    engine.stopSetup = c.stopSetup;
    engine.frameStopsAt = c.frameStopsAt;
    installMotionEngine(&engine);
    open();
    Array<Bone> rest;
    rest.reset(instance_->bones.count());
    std::memcpy(rest.data(), instance_->bones.data(), instance_->bones.size() * sizeof(Bone));

    for (const char* step = c.steps; *step; ++step) {
      if (*step == 'P')
        setAnimation(instance_, 0, 0);
      else
        paint();
    }
    updateInstance(instance_);  // skins what the last paint applied

    EXPECT_EQ(engine.setups, c.setups);
    EXPECT_EQ(engine.frames, c.frames);
    const char* stopped = instance_->animation->stoppedRoutine();
    EXPECT_STREQ(stopped ? stopped : "(none)", c.stoppedRoutine ? c.stoppedRoutine : "(none)");
    EXPECT_TRUE(instance_->playing);
    for (int32_t i = 0; i < instance_->bones.count(); ++i) {
      SCOPED_TRACE(i);
      const Matrix4& m = instance_->bones[i].matrix;
      if (c.poseTime == kRest) {
        EXPECT_EQ(std::memcmp(&m, &rest[i].matrix, sizeof m), 0);
      } else {
        EXPECT_EQ(m.m[12], static_cast<float>(i));
        EXPECT_EQ(m.m[13], c.poseTime);
      }
    }
    expectSkinnedWithBoneMatrices(instance_);
    delete instance_;
    instance_ = nullptr;
    handler_.reset();
  }
}

// The same under the emulator and a game program whose frame routine never ends: the bound's line
// is printed once, however many paints follow.
TEST_F(StoppedMotionTest, TheBoundsLineIsPrintedOnce) {
  installEeMotionEngine();
  Kh1ProgramDesc program;
  program.frameNeverStops = true;
  installGameProgramImage(writeKh1Program(program));
  setKh1StepBound(1000);
  open();
  ::testing::internal::CaptureStdout();
  setAnimation(instance_, 0, 0);
  for (int i = 0; i < 5; ++i) paint();
  std::fflush(stdout);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_STREQ(instance_->animation->stoppedRoutine(), "frame");
  EXPECT_EQ(printed, "Motion frame routine stopped: no end within 1000 steps\n");
}

}  // namespace
