// The load's budget against the files built to pass it, through both editions' registries
// (quorvane alone reads Final Fantasy XII): each is refused as too large, with the figures, and no
// load, refused or read, holds more than its budget while it runs; companion files grow the budget;
// every format's limits keep small files small. The held bytes are counted by the global
// allocation functions this program links, so it is a program of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "ffxwriter/byte_writer.h"
#include "ffxwriter/ffx_sample.h"
#include "fixtures/ff12_writer.h"
#include "fixtures/ffx_writer.h"
#include "fixtures/hostile_files.h"
#include "fixtures/kh1_mset_writer.h"
#include "fixtures/kh1_writer.h"
#include "fixtures/kh2_writer.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/kh1/kh1_handler.h"
#include "formats/kh1/kh1_layout.h"
#include "formats/kh2/kh2_handler.h"
#include "formats/kh2/kh2_reader.h"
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

std::vector<uint8_t> gzipBomb() {
  return ffxw::gzipBomb(300, kMiB);
}
std::vector<uint8_t> largeArchive() {
  return ffxw::gzipBytes(ffxw::writeFfb(ffxw::largeArchive(32 * kMiB), false));
}
std::vector<uint8_t> kh1Sample() {
  return kh1fixture::writeMdls(kh1fixture::sampleModel());
}
std::vector<uint8_t> kh2Sample() {
  return writeKh2Model(kh2SampleModel());
}
std::vector<uint8_t> ff12Sample() {
  return writeFf12Model(ff12SampleModel());
}

struct File {
  const char* name;
  Make make;
  OpenFailure quorvane;  // kNone: read
  OpenFailure gl;        // kNone: read; kNoHandler: not a format the OpenGL edition reads
  bool archiveCapped;    // refused by the archive's own cap rather than by the budget
};

constexpr OpenFailure kRead = OpenFailure::kNone;
constexpr OpenFailure kTooLarge = OpenFailure::kTooLarge;
constexpr OpenFailure kNotRead = OpenFailure::kNoHandler;

const File kFiles[] = {
    {"shared_image.FFB", hostile::ffxSharedImage, kTooLarge, kTooLarge, false},
    {"many_textures.FFB", hostile::ffxManyTextures, kTooLarge, kTooLarge, false},
    {"shared_animations.FFB", hostile::ffxSharedAnimations, kTooLarge, kTooLarge, false},
    // quorvane refuses a file with a damaged animation as broken, before the budget matters.
    {"damaged_animations.FFB", hostile::ffxDamagedAnimations, OpenFailure::kRejected, kTooLarge, false},
    {"many_palettes.raw", hostile::ff12ManyPalettes, kTooLarge, kNotRead, false},
    {"bomb.FFB", gzipBomb, kTooLarge, kTooLarge, true},
    {"large.FFB", largeArchive, kRead, kRead, false},
    {"sample.FFB", ffxw::sampleFfxModel, kRead, kRead, false},
    {"sample.MDLS", kh1Sample, kRead, kRead, false},
    {"sample.MDLX", kh2Sample, kRead, kNotRead, false},
    {"sample.raw", ff12Sample, kRead, kNotRead, false},
};

class LoadBudget : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / "load_budget_test";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens the file through the registry, checking the outcome and the peak it held against the
  // limit its handler's budget has for its size.
  template <class Registry>
  void open(Registry* registry, const File& f, OpenFailure expected, const std::string& path, size_t size) {
    auto* handler = firstAcceptingHandler(registry, path.c_str());
    ASSERT_NE(handler, nullptr);
    const size_t limit = DecodeBudget(handler->decodeLimits(), size).limit();
    const size_t before = heldBytes();
    resetHeldPeak();
    auto* scene = openScene(registry, path.c_str());
    const size_t peak = heldPeak() - before;
    const OpenError& error = lastOpenError(registry);
    EXPECT_EQ(error.failure, expected) << error.detail;
    EXPECT_EQ(scene != nullptr, expected == kRead);
    if (expected == kTooLarge) {
      const size_t allowed = f.archiveCapped ? kFfxMaxArchiveBytes : limit;
      EXPECT_NE(error.detail.find("more than the " + std::to_string(allowed) +
                                  " bytes allowed for a file of " + std::to_string(size) + " bytes"),
                std::string::npos)
          << error.detail;
    }
    EXPECT_LE(peak, limit + kUncharged) << "limit " << limit;
    clearScenes(registry);
  }

  fs::path dir_;
};

TEST_F(LoadBudget, EveryFileIsRefusedAsTooLargeOrReadWithinItsBudget) {
  FormatRegistry* registry = createFormatRegistry();
  glviewer::FormatRegistry* glRegistry = glviewer::createFormatRegistry();
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    const std::string path = (dir_ / f.name).string();
    size_t size;
    {
      const std::vector<uint8_t> bytes = f.make();
      size = bytes.size();
      ASSERT_TRUE(writeFileBytes(path, bytes));
    }
    {
      SCOPED_TRACE("quorvane");
      open(registry, f, f.quorvane, path, size);
    }
    if (f.gl != kNotRead) {
      SCOPED_TRACE("quorvane-gl");
      open(glRegistry, f, f.gl, path, size);
    }
  }
  glviewer::destroyFormatRegistry();
  destroyFormatRegistry();
}

// A companion file grows the budget by its size: Kingdom Hearts motions, which quorvane keeps, and
// the Kingdom Hearts 2 ".mset", which is read a block at a time and dropped, so that its load holds
// no more than the model's does. The OpenGL edition reads no companion.
TEST_F(LoadBudget, CompanionFilesGrowTheBudgetByTheirSize) {
  const std::vector<uint8_t> kh1 = kh1Sample(), kh2 = kh2Sample();
  const std::vector<uint8_t> motions = writeMset({}), dropped(8 * kMiB, 0x5A);
  const std::string kh1Path = (dir_ / "model.MDLS").string(), kh2Path = (dir_ / "model.MDLX").string();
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
    DecodeLimits limits;
    const std::vector<uint8_t>* companion;  // model.mset
    size_t read;
  };
  const Case cases[] = {
      {"Kingdom Hearts", loadWith(kh1Handler, kh1Path), kKh1DecodeLimits, &motions,
       kh1.size() + motions.size()},
      {"Kingdom Hearts in quorvane-gl", loadWith(glKh1Handler, kh1Path), kKh1DecodeLimits, &motions,
       kh1.size()},
      {"Kingdom Hearts 2", loadWith(kh2Handler, kh2Path), kKh2DecodeLimits, &dropped,
       kh2.size() + dropped.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFileBytes((dir_ / "model.mset").string(), *c.companion));
    DecodeBudget budget(c.limits);
    const size_t before = heldBytes();
    resetHeldPeak();
    EXPECT_TRUE(c.load(budget));
    EXPECT_EQ(budget.bytesRead(), c.read);
    EXPECT_LT(heldPeak() - before, kMiB);
  }
}

// Whatever its format, a file of under 64 KiB never makes a load hold more than 64 MiB, and a file
// at the largest size its reader takes may hold no more than the format's cap.
TEST(LoadLimits, SmallFilesHoldLittleAndNoFileMoreThanItsCap) {
  FormatRegistry* registry = createFormatRegistry();
  glviewer::FormatRegistry* glRegistry = glviewer::createFormatRegistry();
  std::vector<DecodeLimits> all;
  for (int32_t i = 0; i < registry->handlerCount; ++i) all.push_back(handlerAt(registry, i)->decodeLimits());
  for (int32_t i = 0; i < glRegistry->handlerCount; ++i)
    all.push_back(handlerAt(glRegistry, i)->decodeLimits());
  for (const DecodeLimits& limits : all) {
    SCOPED_TRACE(testing::Message() << limits.ratio << " x, floor " << limits.floor << ", cap "
                                    << limits.cap);
    for (size_t size : {size_t{0}, size_t{1}, (64 << 10) - size_t{1}})
      EXPECT_LE(DecodeBudget(limits, size).limit(), 64 * kMiB) << size;
    EXPECT_EQ(DecodeBudget(limits, kFfxMaxFileBytes).limit(), limits.cap);
  }
  glviewer::destroyFormatRegistry();
  destroyFormatRegistry();
}

}  // namespace
