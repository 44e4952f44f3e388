// VU0 micro mode: VCALLMS runs the pairs in micro memory until the pair after the one that
// carries the E bit. The upper half of each pair runs after the lower and sees its results;
// upper results set the MAC flags.

#include <cmath>
#include <cstring>

#include "eemu/ee_console.h"
#include "eemu/vu0.h"
#include "eemu/vu0_fields.h"
#include "formats/math.h"

namespace {

using Vu0Handler = void (*)(Vu0Fields);

// Offsets wrap at the memory size, and LQ's quad index wraps at size / 16; both masks need
// kVu0MemorySize to be a power of two.
constexpr uint32_t kMicroOffsetMask = kVu0MemorySize - 1;
constexpr uint32_t kDataQuadMask = kVu0MemorySize / 16 - 1;
// The E bit sits in the upper word of a pair.
constexpr uint32_t kEBit = 1u << 30;

Vu0State& vu() {
  return eeState.vu0;
}
int32_t& vi(uint32_t r) {
  return eeState.vu0.vi[r];
}
int32_t addVi(int32_t a, int32_t b) {
  // Added as unsigned so an overflow wraps modulo 2^32.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t imm11(uint32_t w) {
  // Sign-extends bits 0-10: 0x7ff gives -1 and 0x400 gives -1024.
  return static_cast<int32_t>(w << 21) >> 21;
}

uint32_t microWord(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, vu().vu0MicroMemory + (offset & kMicroOffsetMask), 4);
  return v;
}

// The dest fields of `result` go to `target`, each stored value to the MAC flags.
void storeWithFlags(Vu0Vector& target, const Vu0Vector& result, uint32_t dest) {
  for (int i = 0; i < 4; ++i) {
    if (writesField(dest, i)) {
      target.f[i] = result.f[i];
      updateMacFlags(target.f[i], i);
    }
  }
}

template <class Op>
void upperToFd(Vu0Fields f, Op op) {
  // The sources and ACC are copied before the store, so fd may be fs or ft.
  Vu0Vector s = vf(f.fs());
  Vu0Vector t = vf(f.ft());
  Vu0Vector a = vu().acc;
  Vu0Vector r;
  for (int i = 0; i < 4; ++i) r.f[i] = op(s.f[i], t, a.f[i], i);
  storeWithFlags(vf(f.fd()), r, f.dest());
}

void ADDbc(Vu0Fields f) {
  upperToFd(f, [&](float s, const Vu0Vector& t, float, int) { return s + t.f[f.bc()]; });
}
void SUBbc(Vu0Fields f) {
  upperToFd(f, [&](float s, const Vu0Vector& t, float, int) { return s - t.f[f.bc()]; });
}
void MADDbc(Vu0Fields f) {
  upperToFd(f, [&](float s, const Vu0Vector& t, float a, int) { return a + s * t.f[f.bc()]; });
}
void ADDq(Vu0Fields f) {
  float q = vu().q;
  upperToFd(f, [q](float s, const Vu0Vector&, float, int) { return s + q; });
}
void ADD(Vu0Fields f) {
  upperToFd(f, [](float s, const Vu0Vector& t, float, int i) { return s + t.f[i]; });
}
void MUL(Vu0Fields f) {
  upperToFd(f, [](float s, const Vu0Vector& t, float, int i) { return s * t.f[i]; });
}
void SUB(Vu0Fields f) {
  upperToFd(f, [](float s, const Vu0Vector& t, float, int i) { return s - t.f[i]; });
}

// ACC is both addend and destination, with field `field` of ft as the multiplier for every lane.
void maddaField(Vu0Fields f, int field) {
  Vu0Vector s = vf(f.fs());
  float t = vf(f.ft()).f[field];
  Vu0Vector r = vu().acc;
  for (int i = 0; i < 4; ++i) r.f[i] = r.f[i] + s.f[i] * t;
  storeWithFlags(vu().acc, r, f.dest());
}
void mulaField(Vu0Fields f, int field) {
  Vu0Vector s = vf(f.fs());
  float t = vf(f.ft()).f[field];
  Vu0Vector r;
  for (int i = 0; i < 4; ++i) r.f[i] = s.f[i] * t;
  storeWithFlags(vu().acc, r, f.dest());
}
void MADDAx(Vu0Fields f) {
  maddaField(f, 0);
}
void MADDAy(Vu0Fields f) {
  maddaField(f, 1);
}
void MULAx(Vu0Fields f) {
  mulaField(f, 0);
}
void MULAw(Vu0Fields f) {
  mulaField(f, 3);
}
void NOP(Vu0Fields) {}

// Unknown upper codes stop with a message; unlisted special slots end without one.
void unknownUpper(Vu0Fields) {
  eeFatal("Unknown vu0 upper code\n");
}
void unlistedUpperSpecial(Vu0Fields) {
  eeExitSilently();
}

void LQ(Vu0Fields f) {
  // The address counts 16-byte quads: VI = 3 with an immediate of -1 reads quad 2, bytes 32 to 47.
  uint32_t quad = static_cast<uint32_t>(addVi(vi(f.fs()), imm11(f.word))) & kDataQuadMask;
  Vu0Vector v;
  std::memcpy(v.f, vu().vu0DataMemory + quad * 16, 16);
  storeFields(vf(f.ft()), v, f.dest());
}
void IADDIU(Vu0Fields f) {
  // Bits 21-24 move to bits 11-14 and join bits 0-10, giving an unsigned immediate from 0 to
  // 32767.
  int32_t imm15 = static_cast<int32_t>(((f.word >> 10) & 0x7800) | (f.word & 0x7ff));
  vi(f.ft()) = addVi(vi(f.fs()), imm15);
}
void FMAND(Vu0Fields f) {
  // The MAC flags are sign-extended from 16 bits before the AND.
  vi(f.ft()) = vi(f.fs()) & static_cast<int16_t>(vu().mac);
}
void JR(Vu0Fields f) {
  // VI counts pairs, so the byte target is VI times 8; state 1 marks a branch whose delay pair has
  // not run yet.
  vu().branchTarget = static_cast<int32_t>(static_cast<uint32_t>(vi(f.fs())) * 8);
  vu().branchState = 1;
}
// tpc already points past this pair.
void IBEQ(Vu0Fields f) {
  if (vi(f.ft()) != vi(f.fs())) return;
  // A pair at 0x40 with an immediate of -2 gives 0x48 - 16 = 0x38.
  vu().branchTarget = addVi(vu().tpc, imm11(f.word) * 8);
  vu().branchState = 1;
}
void IBNE(Vu0Fields f) {
  if (vi(f.ft()) == vi(f.fs())) return;
  vu().branchTarget = addVi(vu().tpc, imm11(f.word) * 8);
  vu().branchState = 1;
}

void IADD(Vu0Fields f) {
  vi(f.fd()) = addVi(vi(f.fs()), vi(f.ft()));
}
void IADDI(Vu0Fields f) {
  // Bits 6-10 sign-extended as a 5-bit immediate, from -16 to 15.
  vi(f.ft()) = addVi(vi(f.fs()), static_cast<int32_t>(f.word << 21) >> 27);
}
void IAND(Vu0Fields f) {
  vi(f.fd()) = vi(f.fs()) & vi(f.ft());
}
void MOVE(Vu0Fields f) {
  // These slots are shared with other codes in bits 0-5, so bits 6-10 are checked before the work
  // is done.
  if ((f.word & 0x7c0) != 0x300) eeFatal("Unknown vu0 lower sub code\n");
  Vu0Vector s = vf(f.fs());
  storeFields(vf(f.ft()), s, f.dest());
}
void SQRT(Vu0Fields f) {
  if ((f.word & 0x7c0) != 0x380) eeFatal("Unknown vu0 lower sub code\n");
  // The field comes from bits 23-24, as in VSQRT.
  vu().q = sqrtFloat(std::fabs(vf(f.ft()).f[(f.word >> 23) & 3]));
}
void WAITQ(Vu0Fields f) {
  if ((f.word & 0x7c0) != 0x380) eeFatal("Unknown vu0 lower sub code\n");
}

void unknownLower(Vu0Fields) {
  eeFatal("Unknown vu0 lower code\n");
}
void lowerGroup(Vu0Fields f);
void upperSpecial(Vu0Fields f);

// clang-format off
constexpr Vu0Handler u = unknownUpper;
// Indexed by bits 0-5 of the upper word.
constexpr Vu0Handler kUpper[64] = {
    /* 0x00 */ ADDbc,  ADDbc,  ADDbc,  ADDbc,  SUBbc,  SUBbc,  SUBbc,  SUBbc,
    /* 0x08 */ MADDbc, MADDbc, MADDbc, MADDbc, u,      u,      u,      u,
    /* 0x10 */ u,      u,      u,      u,      u,      u,      u,      u,
    /* 0x18 */ u,      u,      u,      u,      u,      u,      u,      u,
    /* 0x20 */ ADDq,   u,      u,      u,      u,      u,      u,      u,
    /* 0x28 */ ADD,    u,      MUL,    u,      SUB,    u,      u,      u,
    /* 0x30 */ u,      u,      u,      u,      u,      u,      u,      u,
    /* 0x38 */ u,      u,      u,      u,      upperSpecial, upperSpecial, upperSpecial, upperSpecial,
};

// Indexed by bits 6-10 times 4 plus bits 0-1. Bits 0-1 = 2 (bits 0-5 = 0x3e) holds nothing and
// says so; the other unlisted slots end without a message.
constexpr Vu0Handler q = unlistedUpperSpecial;
constexpr Vu0Handler kUpperSpecial[128] = {
    /* 0x00 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x08 */ MADDAx, MADDAy, u,      q,      q,      q,      u,      q,
    /* 0x10 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x18 */ MULAx,  q,      u,      MULAw,  q,      q,      u,      q,
    /* 0x20 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x28 */ q,      q,      u,      q,      q,      q,      u,      NOP,
    /* 0x30 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x38 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x40 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x48 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x50 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x58 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x60 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x68 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x70 */ q,      q,      u,      q,      q,      q,      u,      q,
    /* 0x78 */ q,      q,      u,      q,      q,      q,      u,      q,
};

constexpr Vu0Handler l = unknownLower;
// Indexed by bits 25-31 of the lower word; group 0x40 passes on to kLowerGroup.
constexpr Vu0Handler kLower[128] = {
    /* 0x00 */ LQ,     l,      l,      l,      l,      l,      l,      l,
    /* 0x08 */ IADDIU, l,      l,      l,      l,      l,      l,      l,
    /* 0x10 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x18 */ l,      l,      FMAND,  l,      l,      l,      l,      l,
    /* 0x20 */ l,      l,      l,      l,      JR,     l,      l,      l,
    /* 0x28 */ IBEQ,   IBNE,   l,      l,      l,      l,      l,      l,
    /* 0x30 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x38 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x40 */ lowerGroup, l,  l,      l,      l,      l,      l,      l,
    /* 0x48 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x50 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x58 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x60 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x68 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x70 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x78 */ l,      l,      l,      l,      l,      l,      l,      l,
};

// Group 0x40, by bits 0-5.
constexpr Vu0Handler kLowerGroup[64] = {
    /* 0x00 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x08 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x10 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x18 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x20 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x28 */ l,      l,      l,      l,      l,      l,      l,      l,
    /* 0x30 */ IADD,   l,      IADDI,  l,      IAND,   l,      l,      l,
    /* 0x38 */ l,      l,      l,      l,      MOVE,   SQRT,   l,      WAITQ,
};
// clang-format on

void lowerGroup(Vu0Fields f) {
  kLowerGroup[f.word & 63](f);
}
void upperSpecial(Vu0Fields f) {
  kUpperSpecial[(((f.word >> 6) & 31) << 2) | (f.word & 3)](f);
}

}  // namespace

void updateMacFlags(float value, int field) {
  // Zero flags are bits 0-3 and sign flags bits 4-7, w lowest: x uses bits 3 and 7, w bits 0 and
  // 4. Negative zero sets only the zero flag, and a NaN sets neither.
  uint16_t zero = static_cast<uint16_t>(1u << (3 - field));
  uint16_t sign = static_cast<uint16_t>(1u << (7 - field));
  uint16_t mac = vu().mac & static_cast<uint16_t>(~(zero | sign));
  if (value == 0.0f) mac |= zero;
  if (value < 0.0f) mac |= sign;
  vu().mac = mac;
}

void executeVu0Upper(uint32_t word) {
  kUpper[word & 63](Vu0Fields{word});
}

void executeVu0Lower(uint32_t word) {
  kLower[word >> 25](Vu0Fields{word});
}

void stepVu0Micro() {
  uint32_t at = static_cast<uint32_t>(vu().tpc) & kMicroOffsetMask;
  uint32_t lower = microWord(at);
  uint32_t upper = microWord(at + 4);
  // tpc points past this pair before either half runs, which IBEQ and IBNE count on.
  vu().tpc = static_cast<int32_t>((at + 8) & kMicroOffsetMask);
  // VF0 and VI0 are reset before each half, so a write to them by the lower half is not seen by
  // the upper.
  setVf0();
  vi(0) = 0;
  executeVu0Lower(lower);
  setVf0();
  vi(0) = 0;
  executeVu0Upper(upper);
  // A branch set in this pair moves to state 2, so the next pair runs as the delay slot and the
  // jump follows it: IBEQ at 0x40 lets 0x48 run, then tpc takes the target.
  if (vu().branchState == 2) {
    vu().tpc = static_cast<int32_t>(static_cast<uint32_t>(vu().branchTarget) & kMicroOffsetMask);
    vu().branchState = 0;
  } else if (vu().branchState == 1) {
    vu().branchState = 2;
  }
  // The stop is set one pair after the E bit, so the pair that follows the E-bit pair also runs.
  if (vu().eBitState) vu().stopFlag = 1;
  if (upper & kEBit) vu().eBitState = 1;
}

void runVu0Micro(int32_t startOffset) {
  // Branch, E-bit and stop states are cleared so nothing from an earlier call carries over.
  vu().branchState = 0;
  vu().eBitState = 0;
  vu().stopFlag = 0;
  vu().tpc = static_cast<int32_t>(static_cast<uint32_t>(startOffset) & kMicroOffsetMask);
  int pairs = 0;
  for (; !vu().stopFlag; ++pairs) {
    // The loop stops with an error once kVu0MicroPairLimit pairs have run without an end.
    if (pairs == kVu0MicroPairLimit)
      eeFatal("VU0 micro program did not end within %d pairs\n", kVu0MicroPairLimit);
    stepVu0Micro();
  }
  // The pairs run are added to microPairs, which the driver counts against its step bound.
  eeState.microPairs += static_cast<uint64_t>(pairs);
}
