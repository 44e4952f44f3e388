// Skinning throughput of both editions on the same model, in one run: quorvane-gl's kernel over
// its three-float records and column-major bone matrices, quorvane's SSE kernel over its
// four-float records, and each next to its plain C++ loop built with the project's usual flags
// (auto-vectorisation on). Counts skinned position terms per second (a single-bone vertex is one
// term, a group one a weight) and prints the ratios; the target is quorvane-gl at least 0.8 times
// quorvane's SSE kernel.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "d3dviewer/renderer/skinning.h"
#include "glviewer/renderer/skinning.h"

namespace {

// One model in both editions' records: `groups` groups of four terms and as many single-bone
// vertices over 64 bones, with the same values.
struct Model {
  Array<Bone> bones;
  Array<SingleVertex> singles;
  Array<InfluenceGroup> groups;
  Array<WeightedVertex> terms;
  Array<Vec4> out;
  Array<glviewer::Bone> glBones;
  Array<glviewer::SingleVertex> glSingles;
  Array<glviewer::InfluenceGroup> glGroups;
  Array<glviewer::WeightedVertex> glTerms;
  Array<glviewer::Vec3> glOut;
  int64_t termCount = 0;
};

Model& model(int groupCount) {
  static std::map<int, Model> made;
  auto [it, fresh] = made.try_emplace(groupCount);
  Model& m = it->second;
  if (!fresh) return m;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::uniform_int_distribution<int> bone(0, 63);
  m.bones.reset(64);
  m.glBones.reset(64);
  for (int b = 0; b < 64; ++b)
    for (int k = 0; k < 16; ++k) m.bones[b].matrix.m[k] = m.glBones[b].matrix.m[k] = value(rng);
  m.singles.reset(groupCount);
  m.glSingles.reset(groupCount);
  m.groups.reset(groupCount);
  m.glGroups.reset(groupCount);
  m.terms.reset(4 * groupCount);
  m.glTerms.reset(4 * groupCount);
  for (int i = 0; i < groupCount; ++i) {
    const int b = bone(rng);
    const float x = value(rng), y = value(rng), z = value(rng);
    m.singles[i] = {i, b, {x, y, z, 1}};
    m.glSingles[i] = {i, b, {x, y, z}};
    m.groups[i] = {groupCount + i, 4, 4 * i};
    m.glGroups[i] = {groupCount + i, 4, 4 * i};
    for (int k = 0; k < 4; ++k) {
      const int tb = bone(rng);
      const float tx = value(rng), ty = value(rng), tz = value(rng);
      m.terms[4 * i + k] = {tb, {tx, ty, tz, 0.25f}};
      m.glTerms[4 * i + k] = {tb, {tx, ty, tz}, 0.25f};
    }
  }
  m.out.reset(2 * groupCount);
  m.glOut.reset(2 * groupCount);
  m.termCount = 5LL * groupCount;
  return m;
}

void countTerms(benchmark::State& state, const Model& m) {
  state.counters["terms"] = static_cast<double>(m.termCount);
  state.counters["terms/s"] =
      benchmark::Counter(static_cast<double>(m.termCount), benchmark::Counter::kIsIterationInvariantRate);
}

template <void (*Skin)(const SkinInput&, const Bone*, Vec4*)>
void quorvane(benchmark::State& state) {
  Model& m = model(static_cast<int>(state.range(0)));
  const SkinInput in = {&m.singles, &m.groups, &m.terms};
  for (auto _ : state) {
    Skin(in, m.bones.data(), m.out.data());
    benchmark::DoNotOptimize(m.out.data());
    benchmark::ClobberMemory();
  }
  countTerms(state, m);
}

template <void (*Skin)(const glviewer::SkinStreams&, const glviewer::Bone*, glviewer::Vec3*)>
void gl(benchmark::State& state) {
  Model& m = model(static_cast<int>(state.range(0)));
  const glviewer::SkinStreams in = {&m.glSingles, &m.glGroups, &m.glTerms};
  for (auto _ : state) {
    Skin(in, m.glBones.data(), m.glOut.data());
    benchmark::DoNotOptimize(m.glOut.data());
    benchmark::ClobberMemory();
  }
  countTerms(state, m);
}

// The fastest of a set of repetitions: a busy machine only ever adds time, so the fastest run shows
// what each kernel can do.
double fastest(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// 50,000 groups: 250,000 terms; 200 groups: 1,000 terms. Ten repetitions each, taking turns.
#define SKINNING_BENCHMARK(kernel, name)      \
  BENCHMARK(kernel)                           \
      ->Name(name)                            \
      ->Arg(50000)                            \
      ->Arg(200)                              \
      ->Repetitions(10)                       \
      ->ComputeStatistics("fastest", fastest) \
      ->ReportAggregatesOnly(true)
SKINNING_BENCHMARK(gl<glviewer::skinPositionStreams>, "gl_sse");
SKINNING_BENCHMARK(gl<glviewer::skinPositionStreamsPlain>, "gl_plain");
SKINNING_BENCHMARK(quorvane<skinPositionsSse>, "quorvane_sse");
SKINNING_BENCHMARK(quorvane<skinPositionsScalar>, "quorvane_plain");

class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("terms");
      if (it == run.counters.end() || run.aggregate_name != "fastest") continue;
      const std::string name = run.run_name.str();  // kernel/size/repeats:10
      const size_t slash = name.find('/');
      const std::string size = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (seconds > 0) rates[size][name.substr(0, slash)] = it->second.value / seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::map<std::string, double>> rates;  // fastest runs, by size, then by kernel
};

}  // namespace

int main(int argc, char** argv) {
  // The kernels' repetitions take turns, so that a busy spell of the machine falls on all of them.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto& [size, r] : reporter.rates) {
    if (r.size() < 4) continue;
    std::printf("%d position terms over 64 bones, terms per second in the fastest of 10 runs:\n",
                5 * std::stoi(size));
    std::printf("  quorvane-gl SSE kernel (3-float records)  %.3g\n", r["gl_sse"]);
    std::printf("  quorvane-gl plain C++ loop                %.3g\n", r["gl_plain"]);
    std::printf("  quorvane SSE kernel (4-float records)     %.3g\n", r["quorvane_sse"]);
    std::printf("  quorvane plain C++ loop                   %.3g\n", r["quorvane_plain"]);
    std::printf("  quorvane-gl SSE / quorvane SSE = %.2f (target >= 0.8)\n", r["gl_sse"] / r["quorvane_sse"]);
    std::printf("  quorvane-gl SSE / its plain loop = %.2f; quorvane SSE / its plain loop = %.2f\n",
                r["gl_sse"] / r["gl_plain"], r["quorvane_sse"] / r["quorvane_plain"]);
  }
  benchmark::Shutdown();
  return 0;
}
