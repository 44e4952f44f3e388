// COP0: register moves, ERET and the interrupt-enable bit. The registers are plain storage;
// Count (9) reads as the step counter.

#include "eemu/ee_console.h"
#include "eemu/ee_interpreter.h"
#include "eemu/ee_ops.h"

namespace {

// rt is bits 16 to 20, rd is bits 11 to 15, funct is bits 0 to 5.
struct Cop0Fields {
  uint32_t word;
  constexpr uint32_t rt() const { return (word >> 16) & 31; }
  constexpr uint32_t rd() const { return (word >> 11) & 31; }
  constexpr uint32_t funct() const { return word & 63; }
};
using Cop0Handler = void (*)(Cop0Fields);

// Bit 16 of cop0[12]; EI sets it and DI clears it.
constexpr uint64_t kInterruptEnable = 0x10000;

void MF0(Cop0Fields f) {
  // Any of the low 11 bits set marks a form that is not handled, and the process ends.
  if (f.word & 0x7ff) eeFatal("Unhandled MF0 opcode %X\n", f.word & 0x7ff);
  // MF0 answers rd 9 with the step counter, so a value MT0 writes to 9 is stored but never read
  // back.
  ee_ops::reg(f.rt()) = f.rd() == 9 ? eeState.stepCounter : eeState.cop0[f.rd()];
}

void MT0(Cop0Fields f) {
  if (f.word & 0x7ff) eeFatal("Unhandled MT0 opcode %X\n", f.word & 0x7ff);
  eeState.cop0[f.rd()] = ee_ops::reg(f.rt());
}

// TLBWI accepts the instruction and does nothing.
void TLBWI(Cop0Fields) {}
void ERET(Cop0Fields) {
  // ERET takes the low 32 bits of cop0[14] as pc and changes no other state.
  eeState.pc = static_cast<uint32_t>(eeState.cop0[14]);
}
void EI(Cop0Fields) {
  eeState.cop0[12] |= kInterruptEnable;
}
void DI(Cop0Fields) {
  // The mask keeps only the low 32 bits minus bit 16, so DI also clears the upper half of
  // cop0[12].
  eeState.cop0[12] &= 0xffffffffu & ~kInterruptEnable;
}

void unknownCop0(Cop0Fields f) {
  eeFatal("Unknown COP0 subOpcode %X\n", f.word & 0x3e00000);
}
void unhandledCo(Cop0Fields f) {
  eeFatal("Unhandled CO opcode %X\n", f.funct());
}

// clang-format off
constexpr Cop0Handler c = unhandledCo;
// Indexed by funct inside the CO group (cop0 sub-opcode 0x10). Only 0x02, 0x18, 0x38 and 0x39 are
// handled; the rest end the process.
constexpr Cop0Handler kCo[64] = {
    /* 0x00 */ c,     c,     TLBWI, c,     c,     c,     c,     c,
    /* 0x08 */ c,     c,     c,     c,     c,     c,     c,     c,
    /* 0x10 */ c,     c,     c,     c,     c,     c,     c,     c,
    /* 0x18 */ ERET,  c,     c,     c,     c,     c,     c,     c,
    /* 0x20 */ c,     c,     c,     c,     c,     c,     c,     c,
    /* 0x28 */ c,     c,     c,     c,     c,     c,     c,     c,
    /* 0x30 */ c,     c,     c,     c,     c,     c,     c,     c,
    /* 0x38 */ EI,    DI,    c,     c,     c,     c,     c,     c,
};

void CO(Cop0Fields f) { kCo[f.funct()](f); }

constexpr Cop0Handler u = unknownCop0;
constexpr Cop0Handler kCop0[32] = {
    /* 0x00 */ MF0,   u,     u,     u,     MT0,   u,     u,     u,
    /* 0x08 */ u,     u,     u,     u,     u,     u,     u,     u,
    /* 0x10 */ CO,    u,     u,     u,     u,     u,     u,     u,
    /* 0x18 */ u,     u,     u,     u,     u,     u,     u,     u,
};
// clang-format on

}  // namespace

// Bits 21 to 25 of the word pick the sub-opcode handler.
void executeCop0(uint32_t word) {
  kCop0[(word >> 21) & 31](Cop0Fields{word});
}
