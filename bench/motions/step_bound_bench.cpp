// How long the frame driver takes to give up on a routine that never ends, at the default step
// bound: one that spins on a branch to itself, and one that spins calling a micro program of
// 98,304 pairs. Prints both times and their ratio; the goal is about the same time for both.
// An argument sets another bound (steps), for a quick look.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "eemu/kh1_driver.h"
#include "fixtures/kh1_program_writer.h"

namespace {

constexpr uint32_t kLongestMicroLoop = 32767;

// Seconds until the frame run stops, or a negative value when it ended on its own.
double secondsToStop(const Kh1ProgramDesc& desc, std::vector<uint8_t>& program) {
  program = writeKh1Program(desc);
  initEeMemory(program);
  if (!runKh1AnimationSetup(nullptr, 0)) return -1;
  auto start = std::chrono::steady_clock::now();
  bool ended = runKh1AnimationFrame();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ended ? -1 : seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) setKh1StepBound(std::strtoull(argv[1], nullptr, 10));
  std::printf("bound %llu steps\n", static_cast<unsigned long long>(kh1StepBound()));
  std::vector<uint8_t> program;
  Kh1ProgramDesc branch;
  branch.frameNeverStops = true;
  Kh1ProgramDesc micro = branch;
  micro.microSpinTurns = kLongestMicroLoop;
  double seconds[2] = {};
  const Kh1ProgramDesc* cases[2] = {&branch, &micro};
  for (int i = 0; i < 2; ++i) {
    seconds[i] = secondsToStop(*cases[i], program);
    if (seconds[i] < 0) {
      std::printf("a routine that never ends was not stopped by the bound\n");
      return 1;
    }
    if (i == 0)
      std::printf("a branch to itself: stopped in %.3f s\n", seconds[i]);
    else
      std::printf("VCALLMS of %u pairs in a loop: stopped in %.3f s\n",
                  kh1ProgramMicroSpinPairs(kLongestMicroLoop), seconds[i]);
    std::fflush(stdout);
  }
  releaseEeMemory();
  std::printf("VCALLMS loop / branch loop = %.2f\n", seconds[1] / seconds[0]);
  return 0;
}
