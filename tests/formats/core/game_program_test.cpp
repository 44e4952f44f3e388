// The stored game program: its one-time inflation by the Kingdom Hearts handler, an installed
// image, and the motion engine the handler prepares and releases.

#include "formats/game_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/kh1/kh1_handler.h"
#include "formats/motion_engine.h"
#include "formats/registry.h"

namespace {

class FakeMotionEngine final : public MotionEngine {
 public:
  void initialise(std::span<const uint8_t> program) override {
    ++initialised;
    seen.assign(program.begin(), program.end());
  }
  void release() override { ++released; }
  bool ready() const override { return !seen.empty(); }
  bool setupMotion(std::span<const uint8_t>) override { return false; }
  const Matrix4* runFrame(float) override { return nullptr; }

  int initialised = 0;
  int released = 0;
  std::vector<uint8_t> seen;
};

class GameProgramTest : public testing::Test {
 protected:
  void TearDown() override {
    installMotionEngine(nullptr);
    freeGameProgram();
  }
};

TEST_F(GameProgramTest, WithoutAStoredStreamTheHandlerBuildsAndTheProgramStaysEmpty) {
  if (!storedGameProgramStream().empty()) GTEST_SKIP() << "this build embeds a game program";
  EXPECT_FALSE(inflateGameProgram());
  {
    Kh1Handler handler;
    EXPECT_TRUE(gameProgram().empty());
    EXPECT_EQ(gameProgram().data(), nullptr);
    EXPECT_TRUE(handler.accepts("model.MDLS"));
  }
  EXPECT_TRUE(gameProgram().empty());
  // A whole registry builds the same way.
  createFormatRegistry();
  EXPECT_TRUE(gameProgram().empty());
  destroyFormatRegistry();
}

TEST_F(GameProgramTest, WithAStoredStreamTheHandlerInflatesTheWholeImage) {
  if (storedGameProgramStream().empty()) GTEST_SKIP() << "this build embeds no game program";
  Kh1Handler handler;
  ASSERT_EQ(gameProgram().size(), kGameProgramSize);
  EXPECT_EQ(std::memcmp(gameProgram().data(),
                        "\x7f"
                        "ELF",
                        4),
            0);
}

TEST_F(GameProgramTest, InstalledImageIsKeptAndFreed) {
  const std::vector<uint8_t> image = {0x7f, 'E', 'L', 'F', 1, 2, 3};
  installGameProgramImage(image);
  ASSERT_EQ(gameProgram().size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), gameProgram().begin()));
  installGameProgramImage({});
  EXPECT_TRUE(gameProgram().empty());
  installGameProgramImage(image);
  freeGameProgram();
  EXPECT_TRUE(gameProgram().empty());
}

TEST_F(GameProgramTest, HandlerInitialisesTheMotionEngineWithTheProgramAndReleasesIt) {
  FakeMotionEngine engine;
  installMotionEngine(&engine);
  EXPECT_EQ(motionEngine(), &engine);
  const std::vector<uint8_t> image = {0x7f, 'E', 'L', 'F', 9, 8, 7, 6};
  installGameProgramImage(image);
  {
    Kh1Handler handler;
    EXPECT_EQ(engine.initialised, 1);
    EXPECT_EQ(engine.released, 0);
    // A program already there is not inflated again: the engine gets exactly it.
    EXPECT_EQ(engine.seen, image);
  }
  EXPECT_EQ(engine.released, 1);
  EXPECT_TRUE(gameProgram().empty());  // the handler frees the program with itself

  // Through the registry: built once, released when the registry goes.
  createFormatRegistry();
  EXPECT_EQ(engine.initialised, 2);
  destroyFormatRegistry();
  EXPECT_EQ(engine.released, 2);
}

TEST_F(GameProgramTest, HandlerWithoutAnEngineStillBuilds) {
  installMotionEngine(nullptr);
  installGameProgramImage(std::vector<uint8_t>{1, 2, 3});
  { Kh1Handler handler; }
  EXPECT_TRUE(gameProgram().empty());
}

}  // namespace
