#pragma once
// The R5900 interpreter: one instruction per call, on eeState and eeMemory. There is no
// translation or caching; each step fetches through the accessors and decodes afresh.

#include <cstdint>

// The fields of an integer instruction word, decoded once per step.
struct EeFields {
  uint32_t word;
  uint8_t rs;     // bits 21-25
  uint8_t rt;     // bits 16-20
  uint8_t rd;     // bits 11-15
  uint8_t sa;     // bits 6-10; the MMI0-MMI3 sub-operation
  int32_t simm;   // bits 0-15, sign-extended
  uint16_t imm;   // bits 0-15
  uint8_t funct;  // bits 0-5
};

constexpr EeFields decodeFields(uint32_t w) {
  return {w,
          static_cast<uint8_t>((w >> 21) & 31),
          static_cast<uint8_t>((w >> 16) & 31),
          static_cast<uint8_t>((w >> 11) & 31),
          static_cast<uint8_t>((w >> 6) & 31),
          static_cast<int16_t>(w & 0xffff),
          static_cast<uint16_t>(w & 0xffff),
          static_cast<uint8_t>(w & 63)};
}

// Runs the instruction at pc, with its delay slot when it is a taken branch or jump.
void executeInstruction();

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
