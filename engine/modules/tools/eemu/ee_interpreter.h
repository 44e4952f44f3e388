#pragma once
// The R5900 interpreter: one instruction per call, on eeState and eeMemory. There is no
// translation or caching; each step fetches through the accessors and decodes afresh.

#include <array>
#include <cstdint>

#include "eemu/ee_memory.h"
#include "eemu/ee_state.h"

// An integer instruction word and its named fields, decoded where a handler reads them.
struct EeFields {
  uint32_t word;
  constexpr uint32_t rs() const { return (word >> 21) & 31; }
  constexpr uint32_t rt() const { return (word >> 16) & 31; }
  constexpr uint32_t rd() const { return (word >> 11) & 31; }
  constexpr uint32_t sa() const { return (word >> 6) & 31; }  // also the MMI0-MMI3 sub-operation
  constexpr uint32_t funct() const { return word & 63; }
  constexpr uint32_t imm() const { return word & 0xffff; }
  constexpr int32_t simm() const { return static_cast<int16_t>(word & 0xffff); }
  constexpr uint32_t target() const { return word & 0x3ffffff; }
};

using EeHandler = void (*)(EeFields);

namespace eemu_detail {
// The primary slots, then SPECIAL's functions in place of primary slot 0 (see ee_decode.cpp).
extern const std::array<EeHandler, 128> kStepTable;
}  // namespace eemu_detail

// Runs the instruction at pc, with its delay slot when it is a taken branch or jump. Inline,
// so that a driver's loop holds the fetch and the dispatch itself.
inline void executeInstruction() {
  eeState.vu0.vf[0] = {{0.0f, 0.0f, 0.0f, 1.0f}};
  uint32_t word = fetchWord(eeState.pc);
  eeState.pc += 4;
  if (word == 0) return;
  uint32_t op = word >> 26;
  eemu_detail::kStepTable[op != 0 ? op : 64 | (word & 63)](EeFields{word});
}

// The integer groups, by funct (SPECIAL, MMI), rt (REGIMM) or sub-operation (MMI0-MMI3).
void executeSpecial(EeFields f);
void executeRegimm(EeFields f);
void executeMmi(EeFields f);
void executeMmi0(EeFields f);
void executeMmi1(EeFields f);
void executeMmi2(EeFields f);
void executeMmi3(EeFields f);

// The coprocessor groups take the word: their fields have their own layout.
void executeCop0(uint32_t word);
void executeCop1(uint32_t word);
