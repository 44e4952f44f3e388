// The MMI group: the 128-bit parallel operations and the moves and multiply on the upper
// halves of hi and lo. Element i of a register counts from bit 0 of its lower 64 bits.

#include <cstring>

#include "eemu/ee_console.h"
#include "eemu/ee_ops.h"

namespace {

using ee_ops::reg;
using ee_ops::signExtend32;

// The four 32-bit elements of a register, w[0] being bits 0-31 of lower and w[3] bits 32-63 of
// upper.
struct Words {
  uint32_t w[4];
};
// A copy, so a handler may name the same register as rd and as a source: both are read before
// setWords writes.
Words words(uint32_t r) {
  const Gpr128& g = eeState.gpr[r];
  return {{static_cast<uint32_t>(g.lower), static_cast<uint32_t>(g.lower >> 32),
           static_cast<uint32_t>(g.upper), static_cast<uint32_t>(g.upper >> 32)}};
}
void setWords(uint32_t r, const Words& v) {
  eeState.gpr[r].lower = v.w[0] | (static_cast<uint64_t>(v.w[1]) << 32);
  eeState.gpr[r].upper = v.w[2] | (static_cast<uint64_t>(v.w[3]) << 32);
}

void MFHI1(EeFields f) {
  // Only the lower 64 bits of rd change; its upper half keeps its old value.
  reg(f.rd()) = eeState.hi.upper;
}
void MTHI1(EeFields f) {
  eeState.hi.upper = reg(f.rs());
}
void MFLO1(EeFields f) {
  reg(f.rd()) = eeState.lo.upper;
}
void MTLO1(EeFields f) {
  eeState.lo.upper = reg(f.rs());
}

void MULT1(EeFields f) {
  int64_t p = static_cast<int64_t>(static_cast<int32_t>(ee_ops::regLow(f.rs()))) *
              static_cast<int32_t>(ee_ops::regLow(f.rt()));
  // Example: 0x7fffffff times 2 is 0xfffffffe, so LO1 and rd get 0xfffffffffffffffe and HI1 gets
  // 0.
  uint64_t lo = signExtend32(static_cast<uint32_t>(p));
  eeState.lo.upper = lo;
  eeState.hi.upper = signExtend32(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32));
  reg(f.rd()) = lo;
}

void PSUBB(EeFields f) {
  uint8_t a[16];
  uint8_t b[16];
  std::memcpy(a, &eeState.gpr[f.rs()].lower, 8);
  std::memcpy(a + 8, &eeState.gpr[f.rs()].upper, 8);
  std::memcpy(b, &eeState.gpr[f.rt()].lower, 8);
  std::memcpy(b + 8, &eeState.gpr[f.rt()].upper, 8);
  // Each byte wraps modulo 256 with no saturation: 0x01 - 0x02 gives 0xff.
  for (int i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(a[i] - b[i]);
  std::memcpy(&eeState.gpr[f.rd()].lower, a, 8);
  std::memcpy(&eeState.gpr[f.rd()].upper, a + 8, 8);
}

void PEXTLW(EeFields f) {
  Words s = words(f.rs());
  Words t = words(f.rt());
  // Interleaves the low two words, rt's first: with s = {s0..s3} and t = {t0..t3}, rd becomes {t0,
  // s0, t1, s1}.
  setWords(f.rd(), {{t.w[0], s.w[0], t.w[1], s.w[1]}});
}

void PEXTUW(EeFields f) {
  Words s = words(f.rs());
  Words t = words(f.rt());
  setWords(f.rd(), {{t.w[2], s.w[2], t.w[3], s.w[3]}});
}

void PADDUW(EeFields f) {
  Words s = words(f.rs());
  Words t = words(f.rt());
  Words d;
  for (int i = 0; i < 4; ++i) {
    uint64_t sum = static_cast<uint64_t>(s.w[i]) + t.w[i];
    // Unsigned saturation: 0xfffffff0 + 0x20 is 0x100000010, above the word range, so the element
    // becomes 0xffffffff.
    d.w[i] = sum > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(sum);
  }
  setWords(f.rd(), d);
}

void PCPYLD(EeFields f) {
  uint64_t lower = eeState.gpr[f.rt()].lower;
  uint64_t upper = eeState.gpr[f.rs()].lower;
  // Gpr128's brace order is upper then lower, so rd gets rs's lower half above rt's; both halves
  // are read into locals first.
  eeState.gpr[f.rd()] = {upper, lower};
}

void PCPYUD(EeFields f) {
  uint64_t lower = eeState.gpr[f.rs()].upper;
  uint64_t upper = eeState.gpr[f.rt()].upper;
  // rd's lower half is rs's upper half and its upper half is rt's.
  eeState.gpr[f.rd()] = {upper, lower};
}

void PAND(EeFields f) {
  const Gpr128& s = eeState.gpr[f.rs()];
  const Gpr128& t = eeState.gpr[f.rt()];
  // The braces list upper first; the result is built in full before it is stored, so rd may equal
  // rs or rt.
  eeState.gpr[f.rd()] = {s.upper & t.upper, s.lower & t.lower};
}

void POR(EeFields f) {
  const Gpr128& s = eeState.gpr[f.rs()];
  const Gpr128& t = eeState.gpr[f.rt()];
  eeState.gpr[f.rd()] = {s.upper | t.upper, s.lower | t.lower};
}

void PNOR(EeFields f) {
  const Gpr128& s = eeState.gpr[f.rs()];
  const Gpr128& t = eeState.gpr[f.rt()];
  eeState.gpr[f.rd()] = {~(s.upper | t.upper), ~(s.lower | t.lower)};
}

void PCPYH(EeFields f) {
  uint64_t low = eeState.gpr[f.rt()].lower & 0xffff;
  uint64_t high = eeState.gpr[f.rt()].upper & 0xffff;
  // Multiplying a 16-bit value by this constant copies it into all four halfwords: 0xabcd becomes
  // 0xabcdabcdabcdabcd, and each half of rd gets its own source half's low halfword.
  constexpr uint64_t kFourTimes = 0x0001000100010001ull;
  eeState.gpr[f.rd()] = {high * kFourTimes, low * kFourTimes};
}

void unknownMmi(EeFields f) {
  eeFatal("Unknown MMI opcode %X!\n", f.funct());
}
void unknownMmi0(EeFields f) {
  // Prints the sa field unshifted in bits 6-10, so sa 0x12 shows as 480.
  eeFatal("Unknown MMI0 opcode %X!\n", f.word & 0x7c0);
}
void unknownMmi1(EeFields f) {
  eeFatal("Unknown MMI1 opcode %X!\n", f.word & 0x7c0);
}
void unknownMmi2(EeFields f) {
  eeFatal("Unknown MMI2 opcode %X!\n", f.word & 0x7c0);
}
void unknownMmi3(EeFields f) {
  eeFatal("Unknown MMI3 opcode %X!\n", f.word & 0x7c0);
}

// clang-format off
constexpr EeHandler m = unknownMmi;
// Indexed by the full six-bit funct, so every value has an entry; 0x08, 0x09, 0x28 and 0x29 pass
// the same word on to the sub-tables by sa.
constexpr EeHandler kMmi[64] = {
    /* 0x00 */ m,      m,      m,      m,      m,      m,      m,      m,
    /* 0x08 */ executeMmi0, executeMmi2, m, m, m,      m,      m,      m,
    /* 0x10 */ MFHI1,  MTHI1,  MFLO1,  MTLO1,  m,      m,      m,      m,
    /* 0x18 */ MULT1,  m,      m,      m,      m,      m,      m,      m,
    /* 0x20 */ m,      m,      m,      m,      m,      m,      m,      m,
    /* 0x28 */ executeMmi1, executeMmi3, m, m, m,      m,      m,      m,
    /* 0x30 */ m,      m,      m,      m,      m,      m,      m,      m,
    /* 0x38 */ m,      m,      m,      m,      m,      m,      m,      m,
};

constexpr EeHandler m0 = unknownMmi0;
// 32 entries cover every five-bit sa value, so any word lands on a handler or on m0.
constexpr EeHandler kMmi0[32] = {
    /* 0x00 */ m0,     m0,     m0,     m0,     m0,     m0,     m0,     m0,
    /* 0x08 */ m0,     PSUBB,  m0,     m0,     m0,     m0,     m0,     m0,
    /* 0x10 */ m0,     m0,     PEXTLW, m0,     m0,     m0,     m0,     m0,
    /* 0x18 */ m0,     m0,     m0,     m0,     m0,     m0,     m0,     m0,
};

constexpr EeHandler m1 = unknownMmi1;
constexpr EeHandler kMmi1[32] = {
    /* 0x00 */ m1,     m1,     m1,     m1,     m1,     m1,     m1,     m1,
    /* 0x08 */ m1,     m1,     m1,     m1,     m1,     m1,     m1,     m1,
    /* 0x10 */ PADDUW, m1,     PEXTUW, m1,     m1,     m1,     m1,     m1,
    /* 0x18 */ m1,     m1,     m1,     m1,     m1,     m1,     m1,     m1,
};

constexpr EeHandler m2 = unknownMmi2;
constexpr EeHandler kMmi2[32] = {
    /* 0x00 */ m2,     m2,     m2,     m2,     m2,     m2,     m2,     m2,
    /* 0x08 */ m2,     m2,     m2,     m2,     m2,     m2,     PCPYLD, m2,
    /* 0x10 */ m2,     m2,     PAND,   m2,     m2,     m2,     m2,     m2,
    /* 0x18 */ m2,     m2,     m2,     m2,     m2,     m2,     m2,     m2,
};

constexpr EeHandler m3 = unknownMmi3;
constexpr EeHandler kMmi3[32] = {
    /* 0x00 */ m3,     m3,     m3,     m3,     m3,     m3,     m3,     m3,
    /* 0x08 */ m3,     m3,     m3,     m3,     m3,     m3,     PCPYUD, m3,
    /* 0x10 */ m3,     m3,     POR,    PNOR,   m3,     m3,     m3,     m3,
    /* 0x18 */ m3,     m3,     m3,     PCPYH,  m3,     m3,     m3,     m3,
};
// clang-format on

}  // namespace

void executeMmi(EeFields f) {
  // funct is at most 63 and sa at most 31, so these lookups stay inside their tables.
  kMmi[f.funct()](f);
}
void executeMmi0(EeFields f) {
  kMmi0[f.sa()](f);
}
void executeMmi1(EeFields f) {
  kMmi1[f.sa()](f);
}
void executeMmi2(EeFields f) {
  kMmi2[f.sa()](f);
}
void executeMmi3(EeFields f) {
  kMmi3[f.sa()](f);
}
