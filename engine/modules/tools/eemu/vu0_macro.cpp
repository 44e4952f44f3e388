// VU0 macro mode: the COP2 instructions, run on the VU0 registers at once. They leave the
// MAC flags alone.

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "eemu/ee_console.h"
#include "eemu/ee_ops.h"
#include "eemu/vu0.h"
#include "eemu/vu0_fields.h"

namespace {

using Vu0Handler = void (*)(Vu0Fields);

Vu0Vector& acc() {
  return eeState.vu0.acc;
}

// The 128 bits of VF fs go to GPR ft: x and y into the lower half, z and w into the upper.
void QMFC2(Vu0Fields f) {
  Gpr128& g = eeState.gpr[f.ft()];
  std::memcpy(&g.lower, &vf(f.fs()).f[0], 8);
  std::memcpy(&g.upper, &vf(f.fs()).f[2], 8);
}

void CFC2(Vu0Fields f) {
  uint32_t value = 0;
  // VI0 to VI15 are sign-extended into the GPR; control register 22 gives Q's bit pattern, and any
  // other reads as zero.
  if (f.fs() < 16) {
    value = static_cast<uint32_t>(eeState.vu0.vi[f.fs()]);
  } else if (f.fs() == 22) {
    value = std::bit_cast<uint32_t>(eeState.vu0.q);
  }
  ee_ops::reg(f.ft()) = ee_ops::signExtend32(value);
}

// The reverse of QMFC2: the GPR's lower half fills x and y, the upper half z and w.
void QMTC2(Vu0Fields f) {
  const Gpr128& g = eeState.gpr[f.ft()];
  std::memcpy(&vf(f.fs()).f[0], &g.lower, 8);
  std::memcpy(&vf(f.fs()).f[2], &g.upper, 8);
}

// Writes to VU0 control registers are dropped.
void CTC2(Vu0Fields) {}

// One result per field from copies of the sources, then the dest fields of fd.
template <class Op>
void toFd(Vu0Fields f, Op op) {
  // The sources and ACC are copied before anything is stored, so fd may be fs or ft.
  Vu0Vector s = vf(f.fs());
  Vu0Vector t = vf(f.ft());
  Vu0Vector a = acc();
  Vu0Vector r;
  for (int i = 0; i < 4; ++i) r.f[i] = op(s.f[i], t, a.f[i], i);
  storeFields(vf(f.fd()), r, f.dest());
}

void VADDbc(Vu0Fields f) {
  // bc picks one field of ft for every lane: with bc = 2, t.z is added to each field of fs.
  toFd(f, [&](float s, const Vu0Vector& t, float, int) { return s + t.f[f.bc()]; });
}
void VSUBbc(Vu0Fields f) {
  toFd(f, [&](float s, const Vu0Vector& t, float, int) { return s - t.f[f.bc()]; });
}
void VMADDbc(Vu0Fields f) {
  toFd(f, [&](float s, const Vu0Vector& t, float a, int) { return a + s * t.f[f.bc()]; });
}
void VMULbc(Vu0Fields f) {
  toFd(f, [&](float s, const Vu0Vector& t, float, int) { return s * t.f[f.bc()]; });
}
void VMULq(Vu0Fields f) {
  float q = eeState.vu0.q;
  // Q is taken by value before the loop; each field of fs is multiplied by it.
  toFd(f, [q](float s, const Vu0Vector&, float, int) { return s * q; });
}
void VADDq(Vu0Fields f) {
  float q = eeState.vu0.q;
  toFd(f, [q](float s, const Vu0Vector&, float, int) { return s + q; });
}
void VADD(Vu0Fields f) {
  toFd(f, [](float s, const Vu0Vector& t, float, int i) { return s + t.f[i]; });
}
void VMUL(Vu0Fields f) {
  toFd(f, [](float s, const Vu0Vector& t, float, int i) { return s * t.f[i]; });
}
void VSUB(Vu0Fields f) {
  toFd(f, [](float s, const Vu0Vector& t, float, int i) { return s - t.f[i]; });
}

// The cross-product pair: x, y and z always, w never.
void VOPMSUB(Vu0Fields f) {
  // Writes fd directly, whatever dest says. After VOPMULA with a and b, VOPMSUB with the two
  // swapped gives x = a.y * b.z - a.z * b.y, the cross product's x.
  Vu0Vector s = vf(f.fs());
  Vu0Vector t = vf(f.ft());
  Vu0Vector a = acc();
  Vu0Vector& d = vf(f.fd());
  d.f[0] = a.f[0] - s.f[1] * t.f[2];
  d.f[1] = a.f[1] - s.f[2] * t.f[0];
  d.f[2] = a.f[2] - s.f[0] * t.f[1];
}

void VCALLMS(Vu0Fields f) {
  // Bits 6-20 count 8-byte pairs: an immediate of 0x10 starts at byte 0x80 of micro memory.
  runVu0Micro(static_cast<int32_t>(((f.word >> 6) & 0x7fff) * 8));
}

// ACC is both an addend and the destination; only the dest fields of ACC change.
void VMADDAbc(Vu0Fields f) {
  Vu0Vector s = vf(f.fs());
  float t = vf(f.ft()).f[f.bc()];
  Vu0Vector r = acc();
  for (int i = 0; i < 4; ++i) r.f[i] = r.f[i] + s.f[i] * t;
  storeFields(acc(), r, f.dest());
}
void VMULAbc(Vu0Fields f) {
  Vu0Vector s = vf(f.fs());
  float t = vf(f.ft()).f[f.bc()];
  Vu0Vector r;
  for (int i = 0; i < 4; ++i) r.f[i] = s.f[i] * t;
  storeFields(acc(), r, f.dest());
}
// Sets ACC x, y and z whatever dest says; ACC w is left as it was.
void VOPMULA(Vu0Fields f) {
  Vu0Vector s = vf(f.fs());
  Vu0Vector t = vf(f.ft());
  acc().f[0] = s.f[1] * t.f[2];
  acc().f[1] = s.f[2] * t.f[0];
  acc().f[2] = s.f[0] * t.f[1];
}
void VNOP(Vu0Fields) {}
void VMOVE(Vu0Fields f) {
  Vu0Vector s = vf(f.fs());
  storeFields(vf(f.ft()), s, f.dest());
}
// Rotates the fields: x takes y, y takes z, z takes w and w takes x, then dest picks which are
// stored.
void VMR32(Vu0Fields f) {
  Vu0Vector s = vf(f.fs());
  storeFields(vf(f.ft()), {{s.f[1], s.f[2], s.f[3], s.f[0]}}, f.dest());
}
// fsf is bits 21-22 and ftf bits 23-24, each naming one field, 0 x to 3 w.
int fsf(Vu0Fields f) {
  return (f.word >> 21) & 3;
}
int ftf(Vu0Fields f) {
  return (f.word >> 23) & 3;
}
// Q is ready at once; division by zero gives what IEEE gives.
void VDIV(Vu0Fields f) {
  eeState.vu0.q = vf(f.fs()).f[fsf(f)] / vf(f.ft()).f[ftf(f)];
}
void VSQRT(Vu0Fields f) {
  // The absolute value is taken first, so -4 gives a Q of 2 rather than a NaN.
  eeState.vu0.q = static_cast<float>(std::sqrt(static_cast<double>(std::fabs(vf(f.ft()).f[ftf(f)]))));
}
void VWAITQ(Vu0Fields) {}

void unknownCop2(Vu0Fields) {
  eeFatal("Unknown COP2 subOpcode\n");
}
void unknownSpecial1(Vu0Fields f) {
  eeFatal("Unknown COP2 Special1 subOpcode %X\n", f.word & 63);
}
void unknownSpecial2(Vu0Fields f) {
  eeFatal("Unknown COP2 Special2 subOpcode %X\n", f.word & 0x7c3);
}
void special1(Vu0Fields f) {
  executeCop2Special1(f.word);
}
void special2(Vu0Fields f) {
  executeCop2Special2(f.word);
}

// clang-format off
constexpr Vu0Handler u = unknownCop2;
// Indexed by rs; executeCop2 sends rs 16-31 straight to kSpecial1 through kCop2Step.
constexpr Vu0Handler kCop2[32] = {
    /* 0x00 */ u,        QMFC2,    CFC2,     u,        u,        QMTC2,    CTC2,     u,
    /* 0x08 */ u,        u,        u,        u,        u,        u,        u,        u,
    /* 0x10 */ special1, special1, special1, special1, special1, special1, special1, special1,
    /* 0x18 */ special1, special1, special1, special1, special1, special1, special1, special1,
};

constexpr Vu0Handler a = unknownSpecial1;
// Indexed by bits 0-5. The bc forms fill four slots in a row because bits 0-1 are bc, and
// 0x3c-0x3f pass on to kSpecial2.
constexpr Vu0Handler kSpecial1[64] = {
    /* 0x00 */ VADDbc,   VADDbc,   VADDbc,   VADDbc,   VSUBbc,   VSUBbc,   VSUBbc,   VSUBbc,
    /* 0x08 */ VMADDbc,  VMADDbc,  VMADDbc,  VMADDbc,  a,        a,        a,        a,
    /* 0x10 */ a,        a,        a,        a,        a,        a,        a,        a,
    /* 0x18 */ VMULbc,   VMULbc,   VMULbc,   VMULbc,   VMULq,    a,        a,        a,
    /* 0x20 */ VADDq,    a,        a,        a,        a,        a,        a,        a,
    /* 0x28 */ VADD,     a,        VMUL,     a,        VSUB,     a,        VOPMSUB,  a,
    /* 0x30 */ a,        a,        a,        a,        a,        a,        a,        a,
    /* 0x38 */ VCALLMS,  a,        a,        a,        special2, special2, special2, special2,
};

// Indexed by bits 6-10 times 4 plus bits 0-1; the comment gives the word AND 0x7c3.
constexpr Vu0Handler b = unknownSpecial2;
// VDIV, for example, has the word AND 0x7c3 = 0x380: bits 6-10 are 0xe, times 4 gives slot 0x38,
// the first entry of the 0x380 row.
constexpr Vu0Handler kSpecial2[128] = {
    /* 0x000 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x080 */ VMADDAbc, VMADDAbc, VMADDAbc, VMADDAbc, b,        b,        b,        b,
    /* 0x100 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x180 */ VMULAbc,  VMULAbc,  VMULAbc,  VMULAbc,  b,        b,        b,        b,
    /* 0x200 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x280 */ b,        b,        b,        b,        b,        b,        VOPMULA,  VNOP,
    /* 0x300 */ VMOVE,    VMR32,    b,        b,        b,        b,        b,        b,
    /* 0x380 */ VDIV,     VSQRT,    b,        VWAITQ,   b,        b,        b,        b,
    /* 0x400 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x480 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x500 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x580 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x600 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x680 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x700 */ b,        b,        b,        b,        b,        b,        b,        b,
    /* 0x780 */ b,        b,        b,        b,        b,        b,        b,        b,
};
// clang-format on

// The rs slots, then Special1's in place of rs 16-31, so that a macro operation costs one
// dispatch here.
constexpr std::array<Vu0Handler, 96> makeCop2Step() {
  std::array<Vu0Handler, 96> table{};
  for (int i = 0; i < 32; ++i) table[i] = kCop2[i];
  for (int i = 0; i < 64; ++i) table[32 + i] = kSpecial1[i];
  return table;
}
constexpr std::array<Vu0Handler, 96> kCop2Step = makeCop2Step();

}  // namespace

// With rs 16 or more the slot is 32 plus bits 0-5: VADD (bits 0-5 = 0x28) lands in slot 72.
void executeCop2(uint32_t word) {
  uint32_t rs = (word >> 21) & 31;
  kCop2Step[rs < 16 ? rs : 32 + (word & 63)](Vu0Fields{word});
}
void executeCop2Special1(uint32_t word) {
  kSpecial1[word & 63](Vu0Fields{word});
}
void executeCop2Special2(uint32_t word) {
  // Bits 6-10 times 4 plus bits 0-1, matching the layout of kSpecial2's rows.
  kSpecial2[(((word >> 6) & 31) << 2) | (word & 3)](Vu0Fields{word});
}
