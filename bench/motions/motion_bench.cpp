// The frame driver over a synthetic pose routine (hook calls and VU0 micro runs in a loop), against
// the bare interpreter loop over the same routine. The two run alternately within one benchmark so
// that a busy machine slows both alike; prints microseconds per frame run and the driver's overhead.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "eemu/ee_interpreter.h"
#include "eemu/ee_state.h"
#include "eemu/kh1_driver.h"
#include "fixtures/kh1_program_writer.h"

namespace {

std::vector<uint8_t> gProgram;

// Loads the routine with `loops` turns and runs the set-up once; the instructions of one frame run.
uint64_t prepare(uint32_t loops, uint32_t integerOps) {
  Kh1ProgramDesc desc;
  desc.loopCount = loops;
  desc.integerOpsPerTurn = integerOps;
  gProgram = writeKh1Program(desc);
  initEeMemory(gProgram);
  runKh1AnimationSetup(nullptr, 0);
  uint64_t before = eeState.stepCounter;
  runKh1AnimationFrame();
  return eeState.stepCounter - before;
}

// The same routine run by executeInstruction alone, from the same registers.
void bareFrame() {
  eeState.gpr[4].lower = kh1::kFlipMatrix;
  eeState.gpr[5].lower = kh1::kSetupRecord;
  eeState.gpr[6].lower = kh1::kMotion;
  eeState.gpr[29].lower = kh1::kStackPointer;
  eeState.pc = kh1::kFrameEntry;
  while (eeState.pc != kh1::kFrameStop) executeInstruction();
}

struct Figures {
  double driverUs, bareUs;
};
// By instructions a frame; the last, longest run of each benchmark stays.
std::map<uint64_t, Figures> gFigures;

void frameDriverVersusBareLoop(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  uint64_t steps = prepare(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  Clock::duration driver{}, bare{};
  for (auto _ : state) {
    eeTime = 1.0f;
    Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(runKh1AnimationFrame());
    Clock::time_point t1 = Clock::now();
    bareFrame();
    benchmark::ClobberMemory();
    bare += Clock::now() - t1;
    driver += t1 - t0;
  }
  double n = static_cast<double>(state.iterations());
  double driverUs = std::chrono::duration<double, std::micro>(driver).count() / n;
  double bareUs = std::chrono::duration<double, std::micro>(bare).count() / n;
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["driver_us"] = driverUs;
  state.counters["bare_us"] = bareUs;
  gFigures[steps] = {driverUs, bareUs};
}

// Turns and integer instructions a turn: about 210,000 instructions a frame with a hook call and a
// micro run in every seven, and about 1,000,000 with them in every 32.
BENCHMARK(frameDriverVersusBareLoop)
    ->Args({30000, 0})
    ->Args({31250, 25})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [steps, f] : gFigures)
    std::printf(
        "%.0f instructions a frame: driver %.0f us/frame (%.1f ns an instruction), bare loop %.0f us/frame, "
        "driver overhead %.1f%%\n",
        static_cast<double>(steps), f.driverUs, 1000.0 * f.driverUs / static_cast<double>(steps), f.bareUs,
        100.0 * (f.driverUs / f.bareUs - 1.0));
  benchmark::Shutdown();
  return 0;
}
