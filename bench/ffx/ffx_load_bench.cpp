// Loading a large ".FFB" archive against only inflating it, with zlib and with libdeflate, in the
// same run, and the OpenGL edition's load of the same bytes against quorvane's. Prints the ratios
// of the times; the targets are 1.0 or less for a load against zlib's inflate alone (parsing and
// building the Scene fit inside what libdeflate saves), 1.1 or less for the edition's load against
// quorvane's.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ffxwriter/byte_writer.h"
#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffx_handler.h"
#include "formats/ffx/ffx_reader.h"
#include "glviewer/model/ffx_reader.h"

namespace {

struct Input {
  std::vector<uint8_t> compressed;
  size_t uncompressed = 0;
  std::string path;
};

Input& input() {
  static Input in = [] {
    Input i;
    std::vector<uint8_t> tar = ffxw::writeFfb(ffxw::largeArchive(size_t{32} << 20), false);
    i.uncompressed = tar.size();
    i.compressed = ffxw::gzipBytes(tar);
    char name[] = "/tmp/ffx_bench_XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    i.path = std::string(name) + ".FFB";
    std::rename(name, i.path.c_str());
    writeFileBytes(i.path, i.compressed);
    return i;
  }();
  return in;
}

// The baselines inflate into one block made before timing starts: the strictest comparison, since
// the load itself must also find memory for what it decodes.
void inflateMemory(benchmark::State& state) {
  Input& in = input();
  std::unique_ptr<uint8_t[]> out(new uint8_t[in.uncompressed]());
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, 15 + 16);
    s.next_in = in.compressed.data();
    s.avail_in = static_cast<uInt>(in.compressed.size());
    s.next_out = out.get();
    s.avail_out = static_cast<uInt>(in.uncompressed);
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.get());
  }
}

void inflateMemoryLibdeflate(benchmark::State& state) {
  Input& in = input();
  std::unique_ptr<uint8_t[]> out(new uint8_t[in.uncompressed]());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t produced = 0;
    if (libdeflate_gzip_decompress(d, in.compressed.data(), in.compressed.size(), out.get(), in.uncompressed,
                                   &produced) != LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.get());
  }
  libdeflate_free_decompressor(d);
}

void loadMemory(benchmark::State& state) {
  Input& in = input();
  for (auto _ : state) {
    std::unique_ptr<Scene> scene = loadFfxSceneFromMemory(in.compressed);
    if (!scene) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene.get());
  }
}

void inflateFile(benchmark::State& state) {
  Input& in = input();
  std::unique_ptr<uint8_t[]> out(new uint8_t[in.uncompressed]());
  for (auto _ : state) {
    gzFile f = gzopen(in.path.c_str(), "rb");
    int n = gzread(f, out.get(), static_cast<unsigned>(in.uncompressed));
    gzclose(f);
    if (n != static_cast<int>(in.uncompressed)) state.SkipWithError("gzread failed");
    benchmark::DoNotOptimize(out.get());
  }
}

// The file read whole, then inflated: the least a load from a file must do.
void inflateFileLibdeflate(benchmark::State& state) {
  Input& in = input();
  std::unique_ptr<uint8_t[]> out(new uint8_t[in.uncompressed]());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::vector<uint8_t> bytes(in.compressed.size());
    FILE* f = std::fopen(in.path.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
      state.SkipWithError("read failed");
    if (f) std::fclose(f);
    size_t produced = 0;
    if (libdeflate_gzip_decompress(d, bytes.data(), bytes.size(), out.get(), in.uncompressed, &produced) !=
        LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.get());
  }
  libdeflate_free_decompressor(d);
}

void loadFile(benchmark::State& state) {
  Input& in = input();
  FfxHandler handler;
  for (auto _ : state) {
    std::unique_ptr<Scene> scene = handler.load(in.path.c_str());
    if (!scene) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene.get());
  }
}

void glLoadMemory(benchmark::State& state) {
  Input& in = input();
  for (auto _ : state) {
    std::unique_ptr<glviewer::Scene> scene = glviewer::loadFfxSceneFromMemory(in.compressed);
    if (!scene) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene.get());
  }
}

void glLoadFile(benchmark::State& state) {
  Input& in = input();
  glviewer::FfxHandler handler;
  for (auto _ : state) {
    std::unique_ptr<glviewer::Scene> scene = handler.load(in.path.c_str());
    if (!scene) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene.get());
  }
}

BENCHMARK(inflateMemory)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(inflateMemoryLibdeflate)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(loadMemory)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(inflateFile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(inflateFileLibdeflate)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(loadFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(glLoadMemory)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(glLoadFile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median real time of each benchmark for the ratios: the machine may be busy, and a
// single slow repetition should not decide the figure.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.aggregate_name == "median") seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of the loads and inflates take turns, so that a busy spell of the machine falls
  // on all of them rather than on the one that happens to run then.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Input& in = input();
  std::printf("archive: %zu bytes uncompressed, %zu compressed\n", in.uncompressed, in.compressed.size());
  if (in.uncompressed < (size_t{32} << 20)) {
    std::fprintf(stderr, "the archive is smaller than 32 MiB\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::remove(in.path.c_str());
  auto ratio = [&](const char* load, const char* baseline, const char* target) {
    auto a = reporter.seconds.find(load), b = reporter.seconds.find(baseline);
    if (a == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0) return;
    std::printf("%s / %s (medians): %.2fx (%s)\n", load, baseline, a->second / b->second, target);
  };
  ratio("loadMemory", "inflateMemory", "target <= 1.0x");
  ratio("loadFile", "inflateFile", "target <= 1.0x");
  ratio("loadMemory", "inflateMemoryLibdeflate", "for reference");
  ratio("loadFile", "inflateFileLibdeflate", "for reference");
  ratio("inflateMemoryLibdeflate", "inflateMemory", "for reference");
  // The OpenGL edition's load of the same archive (its Scene form and channels) against quorvane's.
  ratio("glLoadMemory", "loadMemory", "target <= 1.1x");
  ratio("glLoadFile", "loadFile", "target <= 1.1x");
  return 0;
}
