// The files that decode to many times their size, opened through each edition's registry as the
// programs open them: the well-formed ones and those built to pass the load's budget. What each
// load gives (refused as too large, refused as broken, read), the most it held against its format's
// cap and how long it took (the median of three). The target: every load done in under 2 s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "ffxwriter/byte_writer.h"
#include "fixtures/hostile_files.h"
#include "fixtures/well_formed_files.h"
#include "formats/registry.h"
#include "glviewer/model/registry.h"

namespace {

// Compared with each load's median time. The summary reports only the slowest median against it.
constexpr double kTargetMs = 2000;
constexpr double kMiB = 1 << 20;

// Each case builds its file's bytes with make. glReads says whether quorvane-gl's registry opens
// the file as well as quorvane's.
struct File {
  const char* name;
  std::vector<uint8_t> (*make)();
  bool glReads;
};

// Any failure other than the three named ones prints as "refused, other".
const char* outcome(const OpenError& error) {
  switch (error.failure) {
    case OpenFailure::kNone:
      return "read";
    case OpenFailure::kTooLarge:
      return "refused, too large";
    case OpenFailure::kRejected:
      return "refused, broken";
    default:
      return "refused, other";
  }
}

struct Measured {
  double ms = 0;
  size_t peak = 0;
  size_t cap = 0;
  const char* outcome = "";
};

// Opens the file three times through the registry and keeps the median time. The held figure is
// the largest over the three runs, and the outcome comes from the last run. The cap is the decode
// limit of the first handler that accepts the path. If no handler accepts it, the cap stays 0.
template <class Registry>
Measured measure(Registry* registry, const std::string& path) {
  Measured m;
  if (auto* handler = firstAcceptingHandler(registry, path.c_str())) m.cap = handler->decodeLimit();
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    // Bytes already held before the open are subtracted, so only what this open adds is counted
    // against the cap.
    const size_t before = heldBytes();
    resetHeldPeak();
    auto start = std::chrono::steady_clock::now();
    openScene(registry, path.c_str());
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    m.peak = std::max(m.peak, heldPeak() - before);
    m.outcome = outcome(lastOpenError(registry));
    // Scenes from this run are cleared before the next run measures its own starting point.
    clearScenes(registry);
  }
  // With three times, index 1 after sorting is the median. For example, 40, 300 and 55 ms sort to
  // 40, 55, 300 and give 55.
  std::sort(times.begin(), times.end());
  m.ms = times[1];
  return m;
}

// Prints held/cap, where 1.0 means the load held as much as its format's cap, and time/target,
// where 1.0 means exactly 2 s.
void print(const char* edition, const char* name, size_t size, const Measured& m) {
  std::printf(
      "%-12s %-30s %9zu bytes: %-19s held %6.1f MiB, held / cap = %.3f, %7.1f ms, time / target = %.3f\n",
      edition, name, size, m.outcome, static_cast<double>(m.peak) / kMiB,
      static_cast<double>(m.peak) / static_cast<double>(m.cap), m.ms, m.ms / kTargetMs);
}

}  // namespace

int main() {
  // Named after the process id, so two runs at once use different folders.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("load_budget_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const File files[] = {
      {"large_textures.raw", wellformed::ff12LargeTextures, false},
      {"medium_textures.raw", wellformed::ff12MediumTextures, false},
      {"small_textures.raw", wellformed::ff12SmallTextures, false},
      {"held_poses.FFB", wellformed::ffxHeldPoses, true},
      {"turning_poses.FFB", wellformed::ffxTurningPoses, true},
      {"six_flat_images.FFB", wellformed::ffxSixFlatImages, true},
      {"two_blank_images.FFB", wellformed::ffxTwoBlankImages, true},
      {"archive_under_the_cap.FFB", wellformed::ffxArchiveUnderTheCap, true},
      {"large.FFB", wellformed::ffxLargeModel, true},
      {"shared_image.FFB", hostile::ffxSharedImage, true},
      {"many_textures.FFB", hostile::ffxManyTextures, true},
      {"shared_animations.FFB", hostile::ffxSharedAnimations, true},
      {"damaged_animations.FFB", hostile::ffxDamagedAnimations, true},
      {"many_palettes.raw", hostile::ff12ManyPalettes, false},
      {"chained_corners.FFB", hostile::ffxChainedCorners, true},
      {"bomb.FFB", hostile::ffxGzipBomb, true},
      {"shared_image_over_the_cap.FFB", hostile::ffxSharedImageOverTheCap, true},
      {"palettes_over_the_cap.raw", hostile::ff12PalettesOverTheCap, false},
  };
  FormatRegistry* registry = createFormatRegistry();
  glviewer::FormatRegistry* glRegistry = glviewer::createFormatRegistry();
  double slowest = 0, fullest = 0;
  for (const File& f : files) {
    const std::string path = (dir / f.name).string();
    size_t size;
    {
      const std::vector<uint8_t> bytes = f.make();
      size = bytes.size();
      if (!writeFileBytes(path, bytes)) return 1;
    }
    // Every file goes through quorvane, and through quorvane-gl only when glReads is set.
    for (bool gl : {false, true}) {
      if (gl && !f.glReads) continue;
      const Measured m = gl ? measure(glRegistry, path) : measure(registry, path);
      print(gl ? "quorvane-gl" : "quorvane", f.name, size, m);
      slowest = std::max(slowest, m.ms);
      // Tracks the highest held/cap ratio over every load of both editions.
      fullest = std::max(fullest, static_cast<double>(m.peak) / static_cast<double>(m.cap));
    }
    std::filesystem::remove(path);
  }
  // Both registries are destroyed before the folder is removed.
  glviewer::destroyFormatRegistry();
  destroyFormatRegistry();
  std::filesystem::remove_all(dir);
  std::printf("the most any load held / its cap = %.3f\n", fullest);
  std::printf("target: every load done in under %.0f ms; the slowest took %.1f ms, slowest / target = %.3f\n",
              kTargetMs, slowest, slowest / kTargetMs);
  return 0;
}
