// The files built to make a load hold far more than they are, opened through each edition's
// registry as the programs open them: what each load gives (refused as too large, refused as broken,
// read), the most it held, the limit its budget had and how long it took (the median of three). The
// target: every load done in under 1.5 s. The large model of the open benchmark is read alongside.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "ffxwriter/byte_writer.h"
#include "ffxwriter/ffx_sample.h"
#include "fixtures/ffx_writer.h"
#include "fixtures/hostile_files.h"
#include "formats/registry.h"
#include "glviewer/model/registry.h"

namespace {

constexpr double kTargetMs = 1500;
constexpr double kMiB = 1 << 20;

struct File {
  const char* name;
  std::vector<uint8_t> (*make)();
  bool glReads;
};

std::vector<uint8_t> gzipBomb() {
  return ffxw::gzipBomb(300, size_t{1} << 20);
}
std::vector<uint8_t> largeArchive() {
  return ffxw::gzipBytes(ffxw::writeFfb(ffxw::largeArchive(size_t{32} << 20), false));
}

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
  size_t limit = 0;
  const char* outcome = "";
};

template <class Registry>
Measured measure(Registry* registry, const std::string& path, size_t size) {
  Measured m;
  if (auto* handler = firstAcceptingHandler(registry, path.c_str()))
    m.limit = DecodeBudget(handler->decodeLimits(), size).limit();
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    const size_t before = heldBytes();
    resetHeldPeak();
    auto start = std::chrono::steady_clock::now();
    openScene(registry, path.c_str());
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    m.peak = std::max(m.peak, heldPeak() - before);
    m.outcome = outcome(lastOpenError(registry));
    clearScenes(registry);
  }
  std::sort(times.begin(), times.end());
  m.ms = times[1];
  return m;
}

void print(const char* edition, const char* name, size_t size, const Measured& m) {
  std::printf("%-12s %-23s %9zu bytes: %-19s held %7.1f MiB of %6.1f MiB, %7.1f ms, time / target = %.3f\n",
              edition, name, size, m.outcome, static_cast<double>(m.peak) / kMiB,
              static_cast<double>(m.limit) / kMiB, m.ms, m.ms / kTargetMs);
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("load_budget_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const File files[] = {
      {"shared_image.FFB", hostile::ffxSharedImage, true},
      {"many_textures.FFB", hostile::ffxManyTextures, true},
      {"shared_animations.FFB", hostile::ffxSharedAnimations, true},
      {"damaged_animations.FFB", hostile::ffxDamagedAnimations, true},
      {"many_palettes.raw", hostile::ff12ManyPalettes, false},
      {"bomb.FFB", gzipBomb, true},
      {"large.FFB", largeArchive, true},
  };
  FormatRegistry* registry = createFormatRegistry();
  glviewer::FormatRegistry* glRegistry = glviewer::createFormatRegistry();
  double slowest = 0;
  for (const File& f : files) {
    const std::string path = (dir / f.name).string();
    size_t size;
    {
      const std::vector<uint8_t> bytes = f.make();
      size = bytes.size();
      if (!writeFileBytes(path, bytes)) return 1;
    }
    const Measured q = measure(registry, path, size);
    print("quorvane", f.name, size, q);
    slowest = std::max(slowest, q.ms);
    if (f.glReads) {
      const Measured g = measure(glRegistry, path, size);
      print("quorvane-gl", f.name, size, g);
      slowest = std::max(slowest, g.ms);
    }
    std::filesystem::remove(path);
  }
  glviewer::destroyFormatRegistry();
  destroyFormatRegistry();
  std::filesystem::remove_all(dir);
  std::printf("target: every load done in under %.0f ms; the slowest took %.1f ms, slowest / target = %.3f\n",
              kTargetMs, slowest, slowest / kTargetMs);
  return 0;
}
