// Skinned terms per second for the SSE kernels, the same plain C++ loops built with the project's
// normal flags (auto-vectorisation on), and the renderer's copy of those loops built without
// auto-vectorisation (the kernels' reference), over a large mesh and a small one; prints SSE against
// each for both.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "d3dviewer/renderer/skinning.h"

// skinning_plain.cpp: the scalar loops under the project's normal flags.
void skinPositionsPlain(const SkinInput& in, const Bone* bones, Vec4* out);

namespace {

struct SkinMesh {
  Array<Bone> bones;
  Array<SingleVertex> singles;
  Array<InfluenceGroup> groups;
  Array<WeightedVertex> terms;
  Array<Vec4> out;
  int64_t termCount = 0;
};

// `groupCount` groups of four terms and as many single-bone vertices, over 64 bones.
SkinMesh& mesh(int groupCount) {
  static std::map<int, SkinMesh> made;
  auto [it, fresh] = made.try_emplace(groupCount);
  SkinMesh& m = it->second;
  if (!fresh) return m;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::uniform_int_distribution<int> bone(0, 63);
  m.bones.reset(64);
  for (Bone& b : m.bones) {
    for (float& f : b.matrix.m) f = value(rng);
  }
  m.singles.reset(groupCount);
  m.groups.reset(groupCount);
  m.terms.reset(groupCount * 4);
  for (int i = 0; i < groupCount; ++i) {
    m.singles[i] = {i, bone(rng), {value(rng), value(rng), value(rng), 1}};
    m.groups[i] = {groupCount + i, 4, 4 * i};
    for (int k = 0; k < 4; ++k) m.terms[4 * i + k] = {bone(rng), {value(rng), value(rng), value(rng), 0.25f}};
  }
  m.out.reset(2 * groupCount);
  m.termCount = 5LL * groupCount;
  return m;
}

template <void (*Skin)(const SkinInput&, const Bone*, Vec4*)>
void skinTerms(benchmark::State& state) {
  SkinMesh& m = mesh(static_cast<int>(state.range(0)));
  const SkinInput in = {&m.singles, &m.groups, &m.terms};
  for (auto _ : state) {
    Skin(in, m.bones.data(), m.out.data());
    benchmark::DoNotOptimize(m.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["terms"] = static_cast<double>(m.termCount);
  state.counters["terms/s"] =
      benchmark::Counter(static_cast<double>(m.termCount), benchmark::Counter::kIsIterationInvariantRate);
}

// 50,000 groups: 250,000 terms; 200 groups: 1,000 terms.
BENCHMARK(skinTerms<skinPositionsSse>)->Name("sse")->Arg(50000)->Arg(200);
BENCHMARK(skinTerms<skinPositionsPlain>)->Name("plain")->Arg(50000)->Arg(200);
BENCHMARK(skinTerms<skinPositionsScalar>)->Name("scalar")->Arg(50000)->Arg(200);

class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("terms/s");
      if (it == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      const std::string size = name.substr(name.find('/') + 1);
      rates[name.substr(0, name.find('/'))][size] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Terms per second by kernel, then by mesh size.
  std::map<std::string, std::map<std::string, double>> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const struct {
    const char* name;
    const char* build;
  } kernels[] = {
      {"plain", "plain C++, the project's flags (auto-vectorisation on)"},
      {"scalar", "plain C++ without auto-vectorisation (the reference)"},
  };
  for (const auto& [size, rate] : reporter.rates["sse"]) {
    std::printf("%d terms over 64 bones: SSE kernels %.3g terms/s\n", 5 * std::stoi(size), rate);
    for (const auto& k : kernels) {
      auto it = reporter.rates[k.name].find(size);
      if (it == reporter.rates[k.name].end()) continue;
      std::printf("  %-56s %.3g terms/s, SSE / this = %.2f\n", k.build, it->second, rate / it->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
