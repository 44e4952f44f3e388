// The load's budget against files that decode to many times their size, through both editions'
// registries (quorvane alone reads Final Fantasy XII): the well-formed ones open with every texture
// and animation, those built to pass the budget are refused as too large or open, and no load holds
// more than its format's cap while it runs; a refusal says what the load held, what the step that
// passed the limit asked for and the limit. The held bytes are counted by the global allocation
// functions this program links, so it is a program of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "ffxwriter/byte_writer.h"
#include "ffxwriter/ffx_sample.h"
#include "fixtures/ff12_writer.h"
#include "fixtures/hostile_files.h"
#include "fixtures/kh1_mset_writer.h"
#include "fixtures/kh1_writer.h"
#include "fixtures/kh2_writer.h"
#include "fixtures/well_formed_files.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/kh1/kh1_handler.h"
#include "formats/kh2/kh2_handler.h"
#include "formats/registry.h"
#include "glviewer/model/kh1_reader.h"
#include "glviewer/model/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// Beyond what the budget counts: the records no reader charges (each Scene and its holders, the
// program sets, the allocator's rounding of small blocks).
constexpr size_t kUncharged = kMiB;

using Make = std::vector<uint8_t> (*)();

std::vector<uint8_t> kh1Sample() {
  return kh1fixture::writeMdls(kh1fixture::sampleModel());
}
std::vector<uint8_t> kh2Sample() {
  return writeKh2Model(kh2SampleModel());
}
std::vector<uint8_t> ff12Sample() {
  return writeFf12Model(ff12SampleModel());
}

constexpr OpenFailure kRead = OpenFailure::kNone;
constexpr OpenFailure kTooLarge = OpenFailure::kTooLarge;
constexpr OpenFailure kNotRead = OpenFailure::kNoHandler;

// What a Scene that opens holds: its textures, and the animations of its first group (-1: not
// looked at).
struct Holds {
  int32_t textures = -1;
  int32_t animations = -1;
};

struct File {
  const char* name;
  Make make;
  OpenFailure quorvane;  // kNone: read
  OpenFailure gl;        // kNone: read; kNoHandler: not a format the OpenGL edition reads
  Holds holds;
};

const File kFiles[] = {
    // Well-formed files, every texture and animation stored once: each opens whole.
    {"large_textures.raw", wellformed::ff12LargeTextures, kRead, kNotRead, {64, -1}},
    {"medium_textures.raw", wellformed::ff12MediumTextures, kRead, kNotRead, {64, -1}},
    {"small_textures.raw", wellformed::ff12SmallTextures, kRead, kNotRead, {256, -1}},
    {"held_poses.FFB", wellformed::ffxHeldPoses, kRead, kRead, {2, 400}},
    {"turning_poses.FFB", wellformed::ffxTurningPoses, kRead, kRead, {2, 400}},
    {"six_flat_images.FFB", wellformed::ffxSixFlatImages, kRead, kRead, {6, 1}},
    {"two_blank_images.FFB", wellformed::ffxTwoBlankImages, kRead, kRead, {2, 1}},
    {"archive_under_the_cap.FFB", wellformed::ffxArchiveUnderTheCap, kRead, kRead, {2, 1}},
    {"large.FFB", wellformed::ffxLargeModel, kRead, kRead, {6, -1}},
    {"sample.FFB", ffxw::sampleFfxModel, kRead, kRead, {2, 1}},
    {"sample.MDLS", kh1Sample, kRead, kRead, {}},
    {"sample.MDLX", kh2Sample, kRead, kNotRead, {}},
    {"sample.raw", ff12Sample, kRead, kNotRead, {}},
    // Files whose records share their data or whose counts multiply what they hold.
    {"shared_image.FFB", hostile::ffxSharedImage, kRead, kRead, {30, 1}},
    {"many_textures.FFB", hostile::ffxManyTextures, kRead, kRead, {11000, 1}},
    {"shared_animations.FFB", hostile::ffxSharedAnimations, kRead, kRead, {2, 1}},
    // quorvane refuses a file with a damaged animation as broken, before the budget matters.
    {"damaged_animations.FFB", hostile::ffxDamagedAnimations, OpenFailure::kRejected, kRead, {}},
    {"many_palettes.raw", hostile::ff12ManyPalettes, kRead, kNotRead, {240, -1}},
    {"chained_corners.FFB", hostile::ffxChainedCorners, kRead, kRead, {2, 1}},
    {"bomb.FFB", hostile::ffxGzipBomb, kTooLarge, kTooLarge, {}},
    {"shared_image_over_the_cap.FFB", hostile::ffxSharedImageOverTheCap, kTooLarge, kTooLarge, {}},
    {"palettes_over_the_cap.raw", hostile::ff12PalettesOverTheCap, kTooLarge, kNotRead, {}},
};

// The figures of a refusal as too large hold together: the load held no more than the limit, the
// step that stopped it asked for more than the limit left, and the limit is the format's cap, or
// the archive's for an archive that inflates past it.
void expectTrueRefusal(const std::string& detail, size_t cap) {
  size_t held = 0, asked = 0, limit = 0;
  if (std::sscanf(detail.c_str(),
                  "its archive reached %zu bytes, past the %zu bytes an archive may hold, "
                  "when its load held %zu bytes",
                  &asked, &limit, &held) == 3) {
    EXPECT_EQ(limit, kFfxMaxArchiveBytes);
    EXPECT_GT(asked, limit);
  } else {
    ASSERT_EQ(std::sscanf(detail.c_str(),
                          "its load held %zu bytes when a step asked for %zu bytes more, past the %zu bytes "
                          "its load may hold",
                          &held, &asked, &limit),
              3)
        << detail;
    EXPECT_EQ(limit, cap);
    EXPECT_GT(asked, limit - held);
  }
  EXPECT_LE(held, cap);
}

template <class SceneT>
void expectHolds(const SceneT& scene, const Holds& holds) {
  if (holds.textures >= 0) {
    ASSERT_EQ(scene.textures.count(), holds.textures);
    for (const auto& texture : scene.textures)
      EXPECT_EQ(texture.pixels.size(),
                4 * static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height));
  }
  if (holds.animations >= 0) {
    ASSERT_GE(scene.groups.count(), 1);
    ASSERT_EQ(scene.groups[0].animations.count(), holds.animations);
    for (const auto& animation : scene.groups[0].animations) EXPECT_NE(animation, nullptr);
  }
}

class LoadBudget : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / "load_budget_test";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens the file through the registry, checking the outcome, what it holds and the peak of the
  // load against its format's cap.
  template <class Registry>
  void open(Registry* registry, const File& f, OpenFailure expected, const std::string& path) {
    auto* handler = firstAcceptingHandler(registry, path.c_str());
    ASSERT_NE(handler, nullptr);
    const size_t cap = handler->decodeLimit();
    const size_t before = heldBytes();
    resetHeldPeak();
    auto* scene = openScene(registry, path.c_str());
    const size_t peak = heldPeak() - before;
    const OpenError& error = lastOpenError(registry);
    EXPECT_EQ(error.failure, expected) << error.detail;
    ASSERT_EQ(scene != nullptr, expected == kRead);
    if (scene) expectHolds(*scene, f.holds);
    if (expected == kTooLarge) expectTrueRefusal(error.detail, cap);
    EXPECT_LE(peak, cap + kUncharged) << "cap " << cap;
    clearScenes(registry);
  }

  fs::path dir_;
};

TEST_F(LoadBudget, EveryFileOpensOrIsRefusedAsTooLargeWithinItsCap) {
  FormatRegistry* registry = createFormatRegistry();
  glviewer::FormatRegistry* glRegistry = glviewer::createFormatRegistry();
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    const std::string path = (dir_ / f.name).string();
    ASSERT_TRUE(writeFileBytes(path, f.make()));
    {
      SCOPED_TRACE("quorvane");
      open(registry, f, f.quorvane, path);
    }
    if (f.gl != kNotRead) {
      SCOPED_TRACE("quorvane-gl");
      open(glRegistry, f, f.gl, path);
    }
    fs::remove(path);
  }
  glviewer::destroyFormatRegistry();
  destroyFormatRegistry();
}

// A companion file beside a model: quorvane keeps the Kingdom Hearts motions, charged to the load;
// the Kingdom Hearts 2 ".mset" is read a block at a time and dropped, so that its load holds no
// more than the model's does. The OpenGL edition reads no companion.
TEST_F(LoadBudget, CompanionFilesAreChargedWhereTheyAreKept) {
  const std::vector<uint8_t> kh1 = kh1Sample(), kh2 = kh2Sample();
  const std::vector<uint8_t> motions = writeMset({}), dropped(8 * kMiB, 0x5A);
  const std::string kh1Path = (dir_ / "model.MDLS").string(), kh2Path = (dir_ / "model.MDLX").string();
  const std::string companion = (dir_ / "model.mset").string();
  ASSERT_TRUE(writeFileBytes(kh1Path, kh1));
  ASSERT_TRUE(writeFileBytes(kh2Path, kh2));
  Kh1Handler kh1Handler;
  glviewer::Kh1Handler glKh1Handler;
  Kh2Handler kh2Handler;
  auto loadWith = [](auto& handler, const std::string& path) {
    return [&handler, path](DecodeBudget& budget) {
      return handler.load(path.c_str(), nullptr, budget) != nullptr;
    };
  };
  struct Case {
    const char* name;
    std::function<bool(DecodeBudget&)> load;
    const std::vector<uint8_t>* companion;
    size_t charged;  // what the companion adds to what the load holds
  };
  const Case cases[] = {
      {"Kingdom Hearts", loadWith(kh1Handler, kh1Path), &motions, motions.size()},
      {"Kingdom Hearts in quorvane-gl", loadWith(glKh1Handler, kh1Path), &motions, 0},
      {"Kingdom Hearts 2", loadWith(kh2Handler, kh2Path), &dropped, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(companion);
    DecodeBudget alone(kh1Handler.decodeLimit());
    ASSERT_TRUE(c.load(alone));
    ASSERT_TRUE(writeFileBytes(companion, *c.companion));
    DecodeBudget beside(kh1Handler.decodeLimit());
    const size_t before = heldBytes();
    resetHeldPeak();
    EXPECT_TRUE(c.load(beside));
    EXPECT_LT(heldPeak() - before, kMiB);
    if (c.charged == 0) {
      EXPECT_EQ(beside.held(), alone.held());
    } else {
      EXPECT_GE(beside.held(), alone.held() + c.charged);
    }
  }
}

}  // namespace
