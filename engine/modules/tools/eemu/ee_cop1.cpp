// COP1: single-precision floating point with IEEE 754 round-to-nearest on the host. Every
// result is a float, so each operation rounds to single precision; the build forbids fused
// multiply-add contraction. Operands are read before fd is written.

#include <bit>
#include <cmath>

#include "eemu/ee_console.h"
#include "eemu/ee_interpreter.h"
#include "eemu/ee_ops.h"
#include "formats/math.h"

namespace {

// ft is bits 16 to 20, fs is bits 11 to 15, fd is bits 6 to 10; simm sign-extends the low 16 bits.
struct Cop1Fields {
  uint32_t word;
  constexpr uint32_t ft() const { return (word >> 16) & 31; }  // also rt
  constexpr uint32_t fs() const { return (word >> 11) & 31; }
  constexpr uint32_t fd() const { return (word >> 6) & 31; }
  constexpr uint32_t funct() const { return word & 63; }
  constexpr int32_t simm() const { return static_cast<int16_t>(word & 0xffff); }
};
using Cop1Handler = void (*)(Cop1Fields);

// The registers hold raw bits and are bit-cast on each access, so moves and CVT_W_S see the exact
// stored pattern.
float fpr(uint32_t r) {
  return std::bit_cast<float>(eeState.fpr[r]);
}
void setFpr(uint32_t r, float v) {
  eeState.fpr[r] = std::bit_cast<uint32_t>(v);
}

// The 32 bits are sign-extended into the 64-bit register; MTC1 takes back only the low word.
void MFC1(Cop1Fields f) {
  ee_ops::reg(f.ft()) = ee_ops::signExtend32(eeState.fpr[f.fs()]);
}
void MTC1(Cop1Fields f) {
  eeState.fpr[f.fs()] = ee_ops::regLow(f.ft());
}

// Set only by C_EQ_S and C_LT_S; the BC1 branches test it as nonzero.
bool condition() {
  return eeState.fpuCondition != 0;
}
void BC1F(Cop1Fields f) {
  ee_ops::branch(!condition(), f.simm());
}
void BC1T(Cop1Fields f) {
  ee_ops::branch(condition(), f.simm());
}
void BC1FL(Cop1Fields f) {
  ee_ops::branchLikely(!condition(), f.simm());
}
void BC1TL(Cop1Fields f) {
  ee_ops::branchLikely(condition(), f.simm());
}

// Plain host float arithmetic: dividing by zero gives an infinity or NaN as IEEE 754 defines, with
// no exception path here.
void ADD_S(Cop1Fields f) {
  setFpr(f.fd(), fpr(f.fs()) + fpr(f.ft()));
}
void SUB_S(Cop1Fields f) {
  setFpr(f.fd(), fpr(f.fs()) - fpr(f.ft()));
}
void MUL_S(Cop1Fields f) {
  setFpr(f.fd(), fpr(f.fs()) * fpr(f.ft()));
}
void DIV_S(Cop1Fields f) {
  setFpr(f.fd(), fpr(f.fs()) / fpr(f.ft()));
}
// The R5900 takes the root of ft, not fs.
void SQRT_S(Cop1Fields f) {
  // The absolute value is taken first, so a negative operand gives the root of its magnitude: -4
  // gives 2, not NaN.
  setFpr(f.fd(), sqrtFloat(std::fabs(fpr(f.ft()))));
}
void ABS_S(Cop1Fields f) {
  setFpr(f.fd(), std::fabs(fpr(f.fs())));
}
// The raw bits are copied with no conversion through float.
void MOV_S(Cop1Fields f) {
  eeState.fpr[f.fd()] = eeState.fpr[f.fs()];
}
void NEG_S(Cop1Fields f) {
  setFpr(f.fd(), -fpr(f.fs()));
}

// Magnitudes from 2^31 up, infinities and NaNs saturate by sign; the rest truncate.
void CVT_W_S(Cop1Fields f) {
  uint32_t bits = eeState.fpr[f.fs()];
  uint32_t exponent = (bits >> 23) & 0xff;
  // A biased exponent above 157 means a magnitude of at least 2^31. Exponent 255 (infinity or NaN)
  // also falls here. So -3e9 gives 0x80000000 and +inf gives 0x7fffffff.
  if (exponent > 157) {
    eeState.fpr[f.fd()] = (bits & 0x80000000u) ? 0x80000000u : 0x7fffffffu;
  } else {
    // In range, the cast truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
    eeState.fpr[f.fd()] = static_cast<uint32_t>(static_cast<int32_t>(std::bit_cast<float>(bits)));
  }
}

// Any comparison with a NaN is false, so the condition becomes 0.
void C_EQ_S(Cop1Fields f) {
  eeState.fpuCondition = fpr(f.fs()) == fpr(f.ft()) ? 1 : 0;
}
void C_LT_S(Cop1Fields f) {
  eeState.fpuCondition = fpr(f.fs()) < fpr(f.ft()) ? 1 : 0;
}

void CVT_S_W(Cop1Fields f) {
  // The bits are read as a signed integer and rounded to the nearest float: 16777217 gives
  // 16777216.
  setFpr(f.fd(), static_cast<float>(static_cast<int32_t>(eeState.fpr[f.fs()])));
}

void unknownCop1(Cop1Fields f) {
  eeFatal("Unknown COP1 subOpcode %X\n", f.word & 0x3e00000);
}
void unknownBc1(Cop1Fields f) {
  eeFatal("Unknown COP1 BC1 subOpcode %X\n", f.word & 0x1f0000);
}
void unknownS(Cop1Fields f) {
  eeFatal("Unknown COP1 S subOpcode %X\n", f.funct());
}
void unknownW(Cop1Fields f) {
  eeFatal("Unknown COP1 W subOpcode %X\n", f.funct());
}

// clang-format off
constexpr Cop1Handler b = unknownBc1;
// Indexed by the ft field: 0 to 3 are BC1F, BC1T, BC1FL and BC1TL; the rest end the process.
constexpr Cop1Handler kBc1[32] = {
    /* 0x00 */ BC1F,   BC1T,   BC1FL,  BC1TL,  b,      b,      b,      b,
    /* 0x08 */ b,      b,      b,      b,      b,      b,      b,      b,
    /* 0x10 */ b,      b,      b,      b,      b,      b,      b,      b,
    /* 0x18 */ b,      b,      b,      b,      b,      b,      b,      b,
};

constexpr Cop1Handler s = unknownS;
// Format S table, indexed by funct: only 0x00 to 0x07, 0x24, 0x32 and 0x34 are handled.
constexpr Cop1Handler kS[64] = {
    /* 0x00 */ ADD_S,  SUB_S,  MUL_S,  DIV_S,  SQRT_S, ABS_S,  MOV_S,  NEG_S,
    /* 0x08 */ s,      s,      s,      s,      s,      s,      s,      s,
    /* 0x10 */ s,      s,      s,      s,      s,      s,      s,      s,
    /* 0x18 */ s,      s,      s,      s,      s,      s,      s,      s,
    /* 0x20 */ s,      s,      s,      s,      CVT_W_S, s,     s,      s,
    /* 0x28 */ s,      s,      s,      s,      s,      s,      s,      s,
    /* 0x30 */ s,      s,      C_EQ_S, s,      C_LT_S, s,      s,      s,
    /* 0x38 */ s,      s,      s,      s,      s,      s,      s,      s,
};

constexpr Cop1Handler w = unknownW;
// Format W table: only funct 0x20 (CVT_S_W) is handled.
constexpr Cop1Handler kW[64] = {
    /* 0x00 */ w,      w,      w,      w,      w,      w,      w,      w,
    /* 0x08 */ w,      w,      w,      w,      w,      w,      w,      w,
    /* 0x10 */ w,      w,      w,      w,      w,      w,      w,      w,
    /* 0x18 */ w,      w,      w,      w,      w,      w,      w,      w,
    /* 0x20 */ CVT_S_W, w,     w,      w,      w,      w,      w,      w,
    /* 0x28 */ w,      w,      w,      w,      w,      w,      w,      w,
    /* 0x30 */ w,      w,      w,      w,      w,      w,      w,      w,
    /* 0x38 */ w,      w,      w,      w,      w,      w,      w,      w,
};

void BC1(Cop1Fields f) { kBc1[f.ft()](f); }
void S(Cop1Fields f) { kS[f.funct()](f); }
void W(Cop1Fields f) { kW[f.funct()](f); }

constexpr Cop1Handler u = unknownCop1;
// CFC1 and CTC1 fall to unknownCop1 and end the process.
constexpr Cop1Handler kCop1[32] = {
    /* 0x00 */ MFC1,   u,      u /* CFC1 */, u, MTC1,  u,      u /* CTC1 */, u,
    /* 0x08 */ BC1,    u,      u,      u,      u,      u,      u,      u,
    /* 0x10 */ S,      u,      u,      u,      W,      u,      u,      u,
    /* 0x18 */ u,      u,      u,      u,      u,      u,      u,      u,
};
// clang-format on

}  // namespace

// Bits 21 to 25 pick the sub-opcode: moves, BC1, or the S and W formats.
void executeCop1(uint32_t word) {
  kCop1[(word >> 21) & 31](Cop1Fields{word});
}
