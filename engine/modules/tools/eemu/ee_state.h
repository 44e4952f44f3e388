#pragma once
// The one emulated Emotion Engine of the process: the register file of the R5900 with its
// coprocessors and VU0 (EeState), and the address space with main RAM and the scratchpad
// (EeMemory). Both are used only on the user-interface thread.

#include <bit>
#include <cstdint>

#include "formats/array.h"

static_assert(std::endian::native == std::endian::little, "the emulated memory is moved as host words");

// A 128-bit general-purpose register. Ordinary instructions use `lower`; only the quadword loads
// and stores and MMI reach `upper`.
struct alignas(16) Gpr128 {
  uint64_t upper;
  uint64_t lower;
};

// A VU0 vector register or the accumulator: f[0] x, f[1] y, f[2] z, f[3] w.
struct alignas(16) Vu0Vector {
  float f[4];
};

constexpr int kVu0MemorySize = 4096;

struct Vu0State {
  Vu0Vector vf[32];
  int32_t vi[32];
  Vu0Vector acc;
  float q;
  uint16_t mac;
  int32_t tpc;           // byte offset of the next micro instruction pair
  int32_t branchTarget;  // byte offset
  int32_t branchState;   // 0 none, 1 branch decoded, 2 delay slot done
  int32_t eBitState;
  uint8_t stopFlag;
  alignas(16) uint8_t vu0MicroMemory[kVu0MemorySize];
  alignas(16) uint8_t vu0DataMemory[kVu0MemorySize];
};

// A host routine that replaces a game routine; BREAK with code n calls entry n.
struct EeHook {
  uint32_t address;
  uint32_t reserved;
  void (*callback)();
};

constexpr int kEeHookCapacity = 8;

// The hardware-register words that the register stubs store and read back, by offset.
constexpr uint32_t kHardwareRegisterOffsets[] = {0x3c00, 0xc400, 0xc420, 0xc430, 0xe000, 0xe010, 0xe020,
                                                 0xe030, 0xe040, 0xe050, 0xf000, 0xf010, 0xf430, 0xf440};
constexpr int kHardwareRegisterCount = sizeof(kHardwareRegisterOffsets) / sizeof(kHardwareRegisterOffsets[0]);

// Index of `offset` in kHardwareRegisterOffsets, or -1.
constexpr int hardwareRegisterIndex(uint32_t offset) {
  for (int i = 0; i < kHardwareRegisterCount; ++i) {
    if (kHardwareRegisterOffsets[i] == offset) return i;
  }
  return -1;
}

struct EeState {
  Gpr128 gpr[32];
  Gpr128 hi;  // lower: HI, upper: HI1
  Gpr128 lo;  // lower: LO, upper: LO1
  uint32_t sa;
  uint64_t cop0[32];  // 12 Status, 13 Cause, 14 EPC; 9 is written but never read
  uint32_t fpr[32];   // single-precision bit patterns
  uint8_t fpuCondition;
  uint32_t pc;
  uint64_t stepCounter;
  uint32_t hardwareRegisters[kHardwareRegisterCount];
  Vu0State vu0;
  EeHook kh1HookTable[kEeHookCapacity];
  uint32_t kh1HookCount;
  int32_t delaySlotDepth;  // branch delay slots being run inside one another
  // Micro pairs that VCALLMS has run since a driver's run began: it counts them with its steps.
  uint64_t microPairs;
};

constexpr uint32_t kRamSize = 0x2000000;
constexpr uint32_t kScratchpadSize = 0x4000;

// Owns the two memory blocks; empty until allocate().
class EeMemory {
 public:
  Array<uint8_t> ram;
  Array<uint8_t> scratchpad;

  // Allocates both blocks, zero-filled, replacing any earlier ones.
  void allocate();
  void release();
  bool allocated() const { return !ram.empty(); }
};

// Zero at start-up; nothing resets it.
extern EeState eeState;
extern EeMemory eeMemory;
