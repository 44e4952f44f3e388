// .mset motions: the piece and motion tables, their checks, the "generic" group, and EeAnimation
// over a stand-in motion engine.
#include "formats/kh1/kh1_mset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fixtures/kh1_mset_writer.h"
#include "fixtures/kh1_writer.h"
#include "fixtures/named_pipe.h"
#include "formats/kh1/kh1_handler.h"
#include "formats/motion_engine.h"

namespace {

// Returns motion i of group 0 as an EeAnimation. The static_cast relies on the loader filling that
// group with EeAnimation objects.
EeAnimation* motionAt(Scene& scene, int i) {
  return static_cast<EeAnimation*>(scene.groups[0].animations[static_cast<size_t>(i)].get());
}

TEST(Kh1Mset, NamedBlockGivesMotionsInTableOrder) {
  // at receives where the writer put the table and the first piece.
  MsetLayout at;
  std::vector<uint8_t> file = writeMset({}, &at);
  Scene scene;
  ASSERT_TRUE(loadKh1Mset(std::span<const uint8_t>(file), scene));
  ASSERT_EQ(scene.groups.count(), 1);
  EXPECT_STREQ(scene.groups[0].name, "generic");
  ASSERT_EQ(scene.groups[0].animations.count(), 2);
  EeAnimation* first = motionAt(scene, 0);
  EeAnimation* second = motionAt(scene, 1);
  EXPECT_STREQ(first->name, "anim0000");
  EXPECT_STREQ(second->name, "anim0001");
  // Each motion runs to the next table entry, so the first is 0x40 long, while the last runs to
  // the end of the file.
  EXPECT_EQ(first->motionLength, 0x40);
  EXPECT_EQ(second->motionLength, static_cast<int32_t>(file.size() - at.table - 0x40));
  // Motions point into the file at the table start plus their entry.
  EXPECT_EQ(second->motionData - first->motionData, 0x40);
  // The motion's bytes are the file's own.
  EXPECT_EQ(std::memcmp(first->motionData, file.data() + at.table, 0x40), 0);
  // A new motion starts with length 0, speed 1 and time 0.
  EXPECT_EQ(first->length, 0.0f);
  EXPECT_EQ(first->speed, 1.0f);
  EXPECT_EQ(first->time, 0.0f);
}

TEST(Kh1Mset, UnnamedPieceTakesBlockFromItsWordAtFour) {
  MsetDesc desc;
  desc.named = false;
  desc.blockOffset = 0x30;
  // One motion at offset 0x10, then the -1 that ends the table.
  desc.table = {0x10, -1};
  MsetLayout at;
  std::vector<uint8_t> file = writeMset(desc, &at);
  Scene scene;
  ASSERT_TRUE(loadKh1Mset(std::span<const uint8_t>(file), scene));
  ASSERT_EQ(scene.groups[0].animations.count(), 1);
  EeAnimation* motion = motionAt(scene, 0);
  // Without a name, the table starts 64 bytes past the block offset read from the piece's word at
  // byte 4; here that is 0x30 + 64 from the piece start.
  EXPECT_EQ(at.table, at.piece0 + 0x30 + 64);
  EXPECT_EQ(std::memcmp(motion->motionData, file.data() + at.table + 0x10, 4), 0);
  EXPECT_EQ(motion->motionLength, static_cast<int32_t>(file.size() - at.table - 0x10));
}

TEST(Kh1Mset, NamesRunPastFourDigits) {
  MsetDesc desc;
  // 10001 entries of 0 plus the terminator, so every motion starts at the table. The body is sized
  // to cover the whole table.
  desc.table.assign(10001, 0);
  desc.table.push_back(-1);
  desc.bodyBytes = desc.table.size() * 4;
  std::vector<uint8_t> file = writeMset(desc);
  Scene scene;
  ASSERT_TRUE(loadKh1Mset(std::span<const uint8_t>(file), scene));
  ASSERT_EQ(scene.groups[0].animations.count(), 10001);
  // Names are padded to four digits and widen past 9999.
  EXPECT_STREQ(motionAt(scene, 9999)->name, "anim9999");
  EXPECT_STREQ(motionAt(scene, 10000)->name, "anim10000");
}

TEST(Kh1Mset, TableStartingWithEndGivesEmptyGroup) {
  MsetDesc desc;
  // The -1 alone still loads and yields an empty generic group.
  desc.table = {-1};
  std::vector<uint8_t> file = writeMset(desc);
  Scene scene;
  ASSERT_TRUE(loadKh1Mset(std::span<const uint8_t>(file), scene));
  ASSERT_EQ(scene.groups.count(), 1);
  EXPECT_STREQ(scene.groups[0].name, "generic");
  EXPECT_EQ(scene.groups[0].animations.count(), 0);
}

TEST(Kh1Mset, MalformedFilesAreRejectedOrClamped) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int motions;         // -1: rejected, no group
    int32_t lastLength;  // when motions > 0
  };
  // Returns a copy of file with the four bytes at offset at replaced by value. As the cases show,
  // word 0 holds the piece count, and words 4 and 8 hold the first piece's start and end.
  auto patched = [](std::vector<uint8_t> file, size_t at, int32_t value) {
    std::memcpy(file.data() + at, &value, 4);
    return file;
  };
  MsetLayout at;
  std::vector<uint8_t> good = writeMset({}, &at);
  MsetDesc noEnd;
  noEnd.table = {0, 4, 8};
  noEnd.bodyBytes = 12;
  MsetDesc pastEnd;
  // 0x1000 lies past the end of the default body.
  pastEnd.table = {0, 0x1000, -1};
  MsetDesc backwards;
  // The entries run backwards, 0x40 then 0x10.
  backwards.table = {0x40, 0x10, -1};
  MsetDesc negative;
  negative.table = {-8, -1};
  MsetDesc unnamed;
  unnamed.named = false;
  MsetLayout unnamedAt;
  // The unnamed file's layout gives piece0, whose word at +4 is the block offset patched below.
  std::vector<uint8_t> unnamedFile = writeMset(unnamed, &unnamedAt);
  MsetDesc negativeBlock;
  negativeBlock.named = false;
  negativeBlock.blockOffset = -16;
  MsetDesc manyPieces;
  // Extra pieces beyond the first add no motions.
  manyPieces.pieceCount = 3;
  Case cases[] = {
      {"empty file", {}, -1, 0},
      {"only a count", {1, 0, 0, 0}, -1, 0},
      {"piece count beyond the file", patched(good, 0, 0x7fffffff), -1, 0},
      {"negative piece count", patched(good, 0, -1), -1, 0},
      {"no pieces", patched(good, 0, 0), -1, 0},
      {"piece end beyond the file", patched(good, 8, 0x100000), -1, 0},
      {"piece ending before it starts", patched(good, 8, 4), -1, 0},
      {"negative piece start", patched(good, 4, -4), -1, 0},
      {"table without its closing -1", writeMset(noEnd), -1, 0},
      {"entry beyond the file", writeMset(pastEnd), -1, 0},
      {"negative entry", writeMset(negative), -1, 0},
      {"block beyond the file", patched(unnamedFile, unnamedAt.piece0 + 4, 0x10000), -1, 0},
      {"table beyond the file",
       patched(unnamedFile, unnamedAt.piece0 + 4, static_cast<int32_t>(unnamedFile.size())), -1, 0},
      {"negative block offset", writeMset(negativeBlock), -1, 0},
      {"lengths running backwards are clamped to 0", writeMset(backwards), 2, 0x100 - 0x10},
      {"further empty pieces", writeMset(manyPieces), 2, 0x100 - 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    bool loaded = loadKh1Mset(std::span<const uint8_t>(c.file), scene);
    // A rejected file must leave the scene without any group.
    EXPECT_EQ(loaded, c.motions >= 0);
    if (c.motions < 0) {
      EXPECT_EQ(scene.groups.count(), 0);
      continue;
    }
    ASSERT_EQ(scene.groups[0].animations.count(), c.motions);
    EXPECT_GE(motionAt(scene, 0)->motionLength, 0);
    // In the default body the last motion ends 0x100 bytes past the table, hence 0x100 minus its
    // entry.
    EXPECT_EQ(motionAt(scene, c.motions - 1)->motionLength, c.lastLength);
  }
  // Backwards lengths: the first motion gets none.
  Scene scene;
  std::vector<uint8_t> file = writeMset(backwards);
  ASSERT_TRUE(loadKh1Mset(std::span<const uint8_t>(file), scene));
  // 0x10 - 0x40 would be negative, so the first motion's length is clamped to 0.
  EXPECT_EQ(motionAt(scene, 0)->motionLength, 0);
}

TEST(Kh1Mset, BufferLivesExactlyAsLongAsTheMotions) {
  // The file lives in a shared Array, so the test can watch through a weak_ptr for the moment the
  // last owner lets go.
  auto file = std::make_shared<Array<uint8_t>>(0);
  std::vector<uint8_t> bytes = writeMset({});
  file->reset(static_cast<int32_t>(bytes.size()));
  std::memcpy(file->data(), bytes.data(), bytes.size());
  std::weak_ptr<const Array<uint8_t>> watch = file;
  auto scene = std::make_unique<Scene>();
  {
    EeMotionList list;
    auto pieces = parseMsetTable({file->data(), file->size()});
    ASSERT_TRUE(pieces);
    // parseMsetMotions takes the shared buffer, and the group made from the list keeps it after
    // both the list and the test's own pointer are gone.
    ASSERT_TRUE(parseMsetMotions(list, file, (*pieces)[0]));
    makeKh1AnimationGroup(*scene, list);
    file.reset();
  }
  EXPECT_FALSE(watch.expired());
  // One motion alone keeps it.
  std::unique_ptr<Animation> kept = std::move(scene->groups[0].animations[1]);
  scene.reset();
  EXPECT_FALSE(watch.expired());
  // The kept motion still reads the buffer. Its first byte sits at the table, 0x50 in the default
  // file, plus its entry of 0x40.
  EXPECT_EQ(static_cast<EeAnimation*>(kept.get())->motionData[0], watch.lock()->data()[0x50 + 0x40]);
  kept.reset();
  // Releasing the last motion frees the buffer.
  EXPECT_TRUE(watch.expired());
}

// Stands in for the emulator: records set-ups and hands out numbered matrices.
class FakeEngine : public MotionEngine {
 public:
  void initialise(std::span<const uint8_t>) override {}
  void release() override {}
  bool ready() const override { return isReady; }
  bool setupMotion(std::span<const uint8_t> motion) override {
    setups.push_back(motion);
    return true;
  }
  // Each returned matrix is the identity with m[12] set to the bone index and m[13] to the time,
  // so a test can tell which slot and which frame filled a bone. With failFrames set it returns
  // null instead.
  const Matrix4* runFrame(float time) override {
    times.push_back(time);
    if (failFrames) return nullptr;
    for (int i = 0; i < kKh1BoneMatrixCount; ++i) {
      matrices[i] = gIdentityMatrix;
      matrices[i].m[12] = static_cast<float>(i);
      matrices[i].m[13] = time;
    }
    return matrices;
  }

  bool isReady = true;
  bool failFrames = false;
  // The spans are kept as given, pointing into the motion's own bytes.
  std::vector<std::span<const uint8_t>> setups;
  std::vector<float> times;
  Matrix4 matrices[kKh1BoneMatrixCount];
};

class EeAnimationTest : public ::testing::Test {
 protected:
  // Each test loads the default two-motion file and installs the fake engine. TearDown removes it,
  // so no later test sees an engine that has gone out of scope.
  void SetUp() override {
    file_ = writeMset({});
    ASSERT_TRUE(loadKh1Mset(std::span<const uint8_t>(file_), scene_));
    installMotionEngine(&engine_);
  }
  void TearDown() override { installMotionEngine(nullptr); }
  InstancePose pose(int32_t bones) {
    InstancePose p;
    p.bones.reset(bones);
    // m[0] is set to -7, which no identity matrix holds, to show which bones apply left untouched.
    for (Bone& b : p.bones) b.matrix.m[0] = -7.0f;
    return p;
  }

  std::vector<uint8_t> file_;
  Scene scene_;
  FakeEngine engine_;
};

TEST_F(EeAnimationTest, ResetRunsSetUpOverItsOwnMotion) {
  EeAnimation* motion = motionAt(scene_, 1);
  InstancePose p = pose(2);
  motion->time = 55.0f;
  motion->reset(p);
  // reset rewinds time and sets up the engine on exactly this motion's bytes and length.
  EXPECT_EQ(motion->time, 0.0f);
  ASSERT_EQ(engine_.setups.size(), 1u);
  EXPECT_EQ(engine_.setups[0].data(), motion->motionData);
  EXPECT_EQ(engine_.setups[0].size(), static_cast<size_t>(motion->motionLength));
}

TEST_F(EeAnimationTest, ApplyCopiesMatricesAndHandsPoseOverToSkin) {
  struct Case {
    bool poseDirty, skinDirty;
    bool expectPose, expectSkin;
  } cases[] = {{true, false, false, true},
               {true, true, false, true},
               {false, false, false, false},
               {false, true, false, true}};
  // After apply, poseDirty is clear and skinDirty is set if either flag was set; a clean pose with
  // a clean skin stays clean.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poseDirty * 2 + c.skinDirty);
    EeAnimation* motion = motionAt(scene_, 0);
    InstancePose p = pose(3);
    p.poseDirty = c.poseDirty;
    p.skinDirty = c.skinDirty;
    motion->time = 12.0f;
    motion->apply(p);
    EXPECT_EQ(engine_.times.back(), 12.0f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(p.bones[i].matrix.m[12], static_cast<float>(i));
      EXPECT_EQ(p.bones[i].matrix.m[13], 12.0f);
      // m[0] is 1 from the identity, showing that each of these bones was overwritten.
      EXPECT_EQ(p.bones[i].matrix.m[0], 1.0f);
    }
    EXPECT_EQ(p.poseDirty, c.expectPose);
    EXPECT_EQ(p.skinDirty, c.expectSkin);
  }
}

TEST_F(EeAnimationTest, BonesPastFourHundredKeepTheirMatrices) {
  InstancePose p = pose(402);
  motionAt(scene_, 0)->apply(p);
  // Only the first 400 bones take engine matrices, and later ones keep -7.
  EXPECT_EQ(p.bones[399].matrix.m[12], 399.0f);
  EXPECT_EQ(p.bones[400].matrix.m[0], -7.0f);
  EXPECT_EQ(p.bones[401].matrix.m[0], -7.0f);
}

// Without a frame the bones are left as they are: with no engine or program the instance poses
// them at rest itself, and a motion whose frame run was stopped keeps the pose they hold.
TEST_F(EeAnimationTest, WithoutAFrameTheBonesAreLeftAsTheyAre) {
  struct Case {
    const char* what;
    bool installed, ready, failFrames;
    bool posedByInstance;
  } cases[] = {{"no engine", false, true, false, true},
               {"no game program", true, false, false, true},
               {"frame run stopped", true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine_.isReady = c.ready;
    engine_.failFrames = c.failFrames;
    engine_.setups.clear();
    // The engine is installed or removed per case before reset, since reset is where set-up
    // happens.
    installMotionEngine(c.installed ? &engine_ : nullptr);
    EeAnimation* motion = motionAt(scene_, 0);
    InstancePose p = pose(2);
    motion->reset(p);
    motion->apply(p);
    // Set-up happens only with an engine that is both installed and ready.
    EXPECT_EQ(engine_.setups.empty(), !c.installed || !c.ready);
    EXPECT_EQ(p.bones[0].matrix.m[0], -7.0f);
    EXPECT_EQ(p.poseDirty, c.posedByInstance);
    // skinDirty ends up set in each case.
    EXPECT_TRUE(p.skinDirty);
  }
}

TEST_F(EeAnimationTest, TimeRunsToAMillionFramesThenWraps) {
  EeAnimation* motion = motionAt(scene_, 0);
  // The duration is a million frames. Advancing from 999999 by 1 reaches it, and time wraps to 0.
  EXPECT_EQ(motion->duration(), 1000000.0f);
  motion->time = 999000.0f;
  motion->advance(998.0f);
  EXPECT_EQ(motion->time, 999998.0f);
  motion->advance(1.0f);
  EXPECT_EQ(motion->time, 999999.0f);
  motion->advance(1.0f);
  EXPECT_EQ(motion->time, 0.0f);
}

// The handler reads model.mset beside model.MDLS; a malformed one, one that is not a regular file,
// or one whose motions the load's budget cannot hold beside the model, leaves the model without
// motions.
TEST(Kh1HandlerMotions, CompanionFileBecomesGenericGroup) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorvane_kh1_mset_test";
  std::filesystem::create_directories(dir);
  // Writes bytes to p, replacing any earlier file.
  auto write = [](const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  std::vector<uint8_t> model = kh1fixture::writeMdls(kh1fixture::sampleModel());
  // Two million motions of no bytes: some 400 MB of motions from a file of 8 MB, more than the
  // 256 MiB a load may hold.
  MsetDesc many;
  many.table.assign(2'000'000, 0);
  many.table.push_back(-1);
  many.bodyBytes = 4 * many.table.size();
  Kh1Handler handler;
  struct Case {
    const char* what;
    std::vector<uint8_t> motions;
    bool present, pipe;
    int groups;
  } cases[] = {{"good", writeMset({}), true, false, 1},
               {"malformed", {1, 0, 0, 0}, true, false, 0},
               {"more motions than the load may hold", writeMset(many), true, false, 0},
               {"absent", {}, false, false, 0},
               {"a pipe", {}, false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without model.mset, so no file or pipe from an earlier case remains.
    std::filesystem::remove(dir / "model.mset");
    write(dir / "model.MDLS", model);
    if (c.present) write(dir / "model.mset", c.motions);
    std::optional<NamedPipe> pipe;
    if (c.pipe) {
      // The pipe takes the companion file's name, so the handler finds something other than a
      // regular file there.
      ASSERT_TRUE(pipe.emplace((dir / "model.mset").string()).made());
    }
    std::unique_ptr<Scene> scene = handler.load((dir / "model.MDLS").string().c_str());
    ASSERT_TRUE(scene);
    // The model loads with its bones in every case; only the motion group comes and goes.
    EXPECT_GT(scene->bones.count(), 0);
    EXPECT_EQ(scene->groups.count(), c.groups);
    if (pipe) {
      // The handler must not have waited on the pipe.
      EXPECT_FALSE(pipe->waitedOn());
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
