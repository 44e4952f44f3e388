// Guest instructions per second of the Emotion Engine interpreter on three kernels of our own,
// driven the way the animation drivers drive it: clear r0, one step, test the stop address.
// The MIPS III kernel also runs under qemu-mipsn32el -cpu R4000, and the ratio is printed.

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "eemu/ee_interpreter.h"
#include "eemu/ee_memory.h"
#include "eemu/ee_state.h"

namespace {

constexpr uint32_t kCodeBase = 0x100000;
constexpr uint32_t kDataBase = 0x200000;
constexpr int kSmallIterations = 1000;
constexpr int kLargeIterations = 10000000;
constexpr int kQemuIterations = 200000000;

std::string kernelPath(const std::string& name) {
  return std::string(EEMU_KERNEL_DIR) + "/" + name;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
uint16_t half(const std::vector<uint8_t>& bytes, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 2);
  return v;
}

struct Kernel {
  uint32_t entry = 0;
  uint32_t stop = 0;
  uint64_t prologue = 0;    // instructions before the loop
  uint64_t loopLength = 0;  // instructions per iteration
  uint64_t iterations = 0;
  bool loaded = false;
};

void freshMachine() {
  if (!eeMemory.allocated()) eeMemory.allocate();
  eeState = EeState{};
}

// A raw R5900 kernel: a header of entry offset, prologue length, loop length and stop offset.
Kernel loadRaw(const std::string& name) {
  std::vector<uint8_t> bytes = readFile(kernelPath(name));
  Kernel k;
  if (bytes.size() < 16 || bytes.size() > 0x10000) return k;
  freshMachine();
  writeTranslated(kCodeBase, bytes.data(), static_cast<uint32_t>(bytes.size()));
  k.entry = kCodeBase + word(bytes, 0);
  k.prologue = word(bytes, 4);
  k.loopLength = word(bytes, 8);
  k.stop = kCodeBase + word(bytes, 12);
  k.loaded = true;
  return k;
}

// The static ELF: its loadable segments go to their addresses, and the words after the first
// two instructions give the stop address, prologue and loop lengths and iteration count.
Kernel loadElf(const std::string& name) {
  std::vector<uint8_t> bytes = readFile(kernelPath(name));
  Kernel k;
  if (bytes.size() < 52 || std::memcmp(bytes.data(),
                                       "\x7f"
                                       "ELF",
                                       4) != 0)
    return k;
  freshMachine();
  uint32_t phoff = word(bytes, 28);
  uint16_t phentsize = half(bytes, 42);
  uint16_t phnum = half(bytes, 44);
  for (uint32_t i = 0; i < phnum; ++i) {
    size_t at = phoff + static_cast<size_t>(i) * phentsize;
    if (word(bytes, at) != 1) continue;
    uint32_t offset = word(bytes, at + 4);
    uint32_t vaddr = word(bytes, at + 8);
    uint32_t filesz = word(bytes, at + 16);
    if (offset > bytes.size() || filesz > bytes.size() - offset || vaddr >= kRamSize ||
        filesz > kRamSize - vaddr) {
      return k;
    }
    writeTranslated(vaddr, bytes.data() + offset, filesz);
  }
  k.entry = word(bytes, 24);
  k.stop = fetchWord(k.entry + 8);
  k.prologue = fetchWord(k.entry + 12);
  k.loopLength = fetchWord(k.entry + 16);
  k.iterations = fetchWord(k.entry + 20);
  k.loaded = true;
  return k;
}

void runToStop(uint32_t stop) {
  do {
    ++eeState.stepCounter;
    eeState.gpr[0].lower = 0;
    executeInstruction();
  } while (eeState.pc != stop);
}

void fillData() {
  // A matrix near a rotation at +0, small vectors from +0x100: no value grows from run to run.
  const float matrix[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  writeTranslated(kDataBase, matrix, sizeof matrix);
  for (uint32_t i = 0; i < 16; ++i) {
    const float v[4] = {1.0f + i, 0.5f * i, 2.0f - i, 1.0f};
    writeTranslated(kDataBase + 0x100 + 16 * i, v, sizeof v);
  }
}

// Best single-run rates, printed at the end: the machine may be busy with other work.
double gBestIntegerRate = 0;
double gBestMixRate = 0;

void runRawKernel(benchmark::State& state, const char* name, double* bestRate) {
  Kernel k = loadRaw(name);
  if (!k.loaded) {
    state.SkipWithError("kernel missing: build the eemu_bench_kernels target");
    return;
  }
  fillData();
  const uint64_t iterations = 1000000;
  uint64_t instructions = 0;
  for (auto _ : state) {
    eeState.gpr[4].lower = kDataBase;
    eeState.gpr[5].lower = iterations;
    eeState.pc = k.entry;
    auto start = std::chrono::steady_clock::now();
    runToStop(k.stop);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t run = k.prologue + iterations * k.loopLength;
    instructions += run;
    *bestRate = std::max(*bestRate, static_cast<double>(run) / seconds);
  }
  state.counters["instr/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_IntegerKernel(benchmark::State& state) {
  runRawKernel(state, "ee_integer_kernel.bin", &gBestIntegerRate);
}
void BM_MmiCop1Vu0Kernel(benchmark::State& state) {
  runRawKernel(state, "ee_mix_kernel.bin", &gBestMixRate);
}

double gQemuRate = 0;  // guest instructions per second, 0 when qemu could not run
std::string gQemuProblem;
double gOurMips3Rate = 0;

// The ratio uses the best run on each side, as the machine may be busy with other work.
void BM_Mips3Kernel(benchmark::State& state) {
  uint64_t instructions = 0;
  double best = 1e30;
  for (auto _ : state) {
    state.PauseTiming();
    Kernel k = loadElf("mips3_kernel_" + std::to_string(kLargeIterations) + ".elf");
    if (!k.loaded) {
      state.SkipWithError("kernel missing: build the eemu_bench_kernels target");
      return;
    }
    eeState.pc = k.entry;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    runToStop(k.stop);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t run = k.prologue + k.iterations * k.loopLength;
    instructions += run;
    best = std::min(best, seconds);
    gOurMips3Rate = std::max(gOurMips3Rate, static_cast<double>(run) / best);
  }
  state.counters["instr/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  if (gQemuRate > 0) state.counters["x_qemu"] = gOurMips3Rate / gQemuRate;
}

// Seconds for one qemu run of the kernel, or a negative value with the reason.
double timeQemu(const std::string& elf, std::string* problem) {
  std::string command =
      std::string("'") + EEMU_QEMU + "' -cpu R4000 '" + kernelPath(elf) + "' >/dev/null 2>&1";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *problem = "qemu-mipsn32el -cpu R4000 did not run " + elf + " (status " + std::to_string(status) + ")";
    return -1;
  }
  return seconds;
}

// qemu's rate from the difference between a long and a short run, each the best of three.
void measureQemu() {
  if (std::string(EEMU_QEMU).empty()) {
    gQemuProblem = "qemu-mipsn32el was not found when the build was configured";
    return;
  }
  Kernel large = loadElf("mips3_kernel_" + std::to_string(kQemuIterations) + ".elf");
  if (!large.loaded) {
    gQemuProblem = "the MIPS III kernel was not built";
    return;
  }
  double best[2] = {1e30, 1e30};
  const std::string names[2] = {"mips3_kernel_" + std::to_string(kSmallIterations) + ".elf",
                                "mips3_kernel_" + std::to_string(kQemuIterations) + ".elf"};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      double t = timeQemu(names[i], &gQemuProblem);
      if (t < 0) return;
      best[i] = std::min(best[i], t);
    }
  }
  double extra =
      static_cast<double>(kQemuIterations - kSmallIterations) * static_cast<double>(large.loopLength);
  if (best[1] <= best[0]) {
    gQemuProblem = "qemu's long and short runs took the same time";
    return;
  }
  gQemuRate = extra / (best[1] - best[0]);
}

}  // namespace

BENCHMARK(BM_IntegerKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MmiCop1Vu0Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mips3Kernel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  measureQemu();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gBestIntegerRate > 0) std::printf("integer kernel: best run %.1f M instr/s\n", gBestIntegerRate / 1e6);
  if (gBestMixRate > 0)
    std::printf("MMI, COP1 and VU0 kernel: best run %.1f M instr/s\n", gBestMixRate / 1e6);
  if (gOurMips3Rate > 0) {
    if (gQemuRate > 0) {
      std::printf(
          "MIPS III kernel: best run eemu %.1f M instr/s, qemu-mipsn32el -cpu R4000 %.1f M instr/s, ratio "
          "%.3f\n",
          gOurMips3Rate / 1e6, gQemuRate / 1e6, gOurMips3Rate / gQemuRate);
    } else {
      std::printf("MIPS III kernel: best run eemu %.1f M instr/s; no qemu figure: %s\n", gOurMips3Rate / 1e6,
                  gQemuProblem.c_str());
    }
  }
  return 0;
}
