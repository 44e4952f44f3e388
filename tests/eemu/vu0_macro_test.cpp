// VU0 macro mode: COP2 register moves and vector arithmetic with dest masks and broadcasts.

#include <cmath>

#include "ee_test_support.h"

namespace {

using Vu0MacroTest = EeTest;

// Each helper turns float fields into settings of their bit patterns. join keeps the parts in
// order.
std::vector<Setting> vector(uint32_t r, float x, float y, float z, float w) {
  return {{VF(r, 0), fl(x)}, {VF(r, 1), fl(y)}, {VF(r, 2), fl(z)}, {VF(r, 3), fl(w)}};
}
std::vector<Setting> acc(float x, float y, float z, float w) {
  return {{ACC(0), fl(x)}, {ACC(1), fl(y)}, {ACC(2), fl(z)}, {ACC(3), fl(w)}};
}
std::vector<Setting> join(std::initializer_list<std::vector<Setting>> parts) {
  std::vector<Setting> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// vf2 = (1, 2, 3, 4), vf3 = (10, 20, 30, 40), vf1 = (-1, -1, -1, -1), ACC = (100, 200, 300, 400).
const std::vector<Setting> kSources = join(
    {vector(1, -1, -1, -1, -1), vector(2, 1, 2, 3, 4), vector(3, 10, 20, 30, 40), acc(100, 200, 300, 400)});

// A broadcast uses one field of ft for every field written. vsuby.xz gives 1 - 20 = -19 and 3 - 20
// = -17, and leaves y and w at -1. vmaddz.yw gives 200 + 2 * 30 = 260 and 400 + 4 * 30 = 520.
// vmulaw.xy writes ACC x and y only, keeping 300 and 400.
TEST_F(Vu0MacroTest, BroadcastArithmetic) {
  runStepCases({
      {"vaddx.xyzw $vf1, $vf2, $vf3", kSources, vector(1, 11, 12, 13, 14)},
      {"vsuby.xz $vf1, $vf2, $vf3", kSources, vector(1, -19, -1, -17, -1)},
      {"vmaddz.yw $vf1, $vf2, $vf3", kSources, vector(1, -1, 260, -1, 520)},
      {"vmulw.xyzw $vf1, $vf2, $vf3", kSources, vector(1, 40, 80, 120, 160)},
      // fd = ft: every field uses the old ft.x.
      {"vmulx.xyzw $vf3, $vf2, $vf3", kSources, vector(3, 10, 20, 30, 40)},
      {"vmulx.xyzw $vf2, $vf2, $vf2", kSources, vector(2, 1, 2, 3, 4)},
      {"vmaddax.xyzw $ACC, $vf2, $vf3", kSources, acc(110, 220, 330, 440)},
      {"vmulaw.xy $ACC, $vf2, $vf3", kSources, acc(40, 80, 300, 400)},
  });
}

TEST_F(Vu0MacroTest, FieldArithmetic) {
  // withQ adds Q = 0.5 to the standard sources for the Q-operand cases.
  const std::vector<Setting> withQ = join({kSources, {{Q, fl(0.5f)}}});
  // vopmula.xyz sets ACC to fs.y*ft.z, fs.z*ft.x and fs.x*ft.y: 60, 30, 20. vopmsub subtracts the
  // same products from ACC (100, 200, 300). Both leave w alone. vnop and vwaitq change nothing, so
  // they expect no settings.
  runStepCases({
      {"vadd.xyzw $vf1, $vf2, $vf3", kSources, vector(1, 11, 22, 33, 44)},
      {"vsub.w $vf1, $vf2, $vf3", kSources, vector(1, -1, -1, -1, -36)},
      {"vmul.xz $vf1, $vf2, $vf3", kSources, vector(1, 10, -1, 90, -1)},
      {"vmulq.xyzw $vf1, $vf2, $Q", withQ, vector(1, 0.5f, 1, 1.5f, 2)},
      {"vaddq.y $vf1, $vf2, $Q", withQ, vector(1, -1, 2.5f, -1, -1)},
      {"vopmula.xyz $ACC, $vf2, $vf3", kSources, acc(2 * 30, 3 * 10, 1 * 20, 400)},
      {"vopmsub.xyz $vf1, $vf2, $vf3", kSources, vector(1, 100 - 60, 200 - 30, 300 - 20, -1)},
      {"vnop", kSources, {}},
      {"vwaitq", kSources, {}},
  });
}

// ACC + fs * ft rounds the product first: a fused multiply-add would leave 2^-24 here.
TEST_F(Vu0MacroTest, ProductsRoundBeforeTheyAreAdded) {
  // The exact a * a is 1 + 2^-11 + 2^-24. At 1 the 2^-24 is half a float step, and the tie rounds
  // to even, down to 1 + 2^-11, which cancels ACC to 0.
  const float a = 1.0f + 0x1p-12f;
  runStepCases({
      {"vmaddx.x $vf1, $vf2, $vf3",
       join({vector(2, a, 0, 0, 0), vector(3, a, 0, 0, 0), acc(-(1.0f + 0x1p-11f), 0, 0, 0)}),
       {{VF(1, 0), fl(0.0f)}}},
      {"vmaddax.x $ACC, $vf2, $vf3",
       join({vector(2, a, 0, 0, 0), vector(3, a, 0, 0, 0), acc(-(1.0f + 0x1p-11f), 0, 0, 0)}),
       {{ACC(0), fl(0.0f)}}},
  });
}

TEST_F(Vu0MacroTest, MovesAndDivision) {
  // vmr32 rotates fields, so fd gets fs.y, fs.z, fs.w, fs.x; with fd = fs the old values are used,
  // giving 2, 3, 4, 1. vdiv gives 2 / 40 = 0.05, and dividing by vf0.x = 0 gives the +infinity
  // bits 0x7f800000. vsqrt of -1 gives 1.
  runStepCases({
      {"vmove.xz $vf1, $vf2", kSources, vector(1, 1, -1, 3, -1)},
      {"vmr32.x $vf1, $vf2", kSources, vector(1, 2, -1, -1, -1)},
      {"vmr32.xyzw $vf2, $vf2", kSources, vector(2, 2, 3, 4, 1)},
      {"vdiv $Q, $vf2y, $vf3w", kSources, {{Q, fl(0.05f)}}},
      {"vdiv $Q, $vf2x, $vf0x", kSources, {{Q, 0x7f800000}}},
      {"vsqrt $Q, $vf1w", kSources, {{Q, fl(1.0f)}}},
      {"vsqrt $Q, $vf3z", kSources, {{Q, fl(std::sqrt(30.0f))}}},
      // VF0 is (0, 0, 0, 1) at the start of every instruction.
      {"vadd.xyzw $vf1, $vf0, $vf0", kSources, vector(1, 0, 0, 0, 2)},
  });
}

TEST_F(Vu0MacroTest, RegisterTransfers) {
  // qmfc2 puts x in the low 32 bits of the lower half and w in the high 32 bits of the upper half;
  // qmtc2 reverses this. cfc2 sign-extends 32 bits, so vi22, Q's bits for -2.0f (0xc0000000),
  // becomes 0xffffffffc0000000. vi20 reads 0 even when set to 7. After ctc2, vi5 still holds 9.
  runStepCases({
      {"qmfc2 $4, $vf3", kSources, {{R(4), fl(20) << 32 | fl(10)}, {U(4), fl(40) << 32 | fl(30)}}},
      {"qmtc2 $4, $vf1", {{R(4), fl(2) << 32 | fl(1)}, {U(4), fl(4) << 32 | fl(3)}}, vector(1, 1, 2, 3, 4)},
      {"cfc2 $4, $vi5", {{VI(5), static_cast<uint32_t>(-3)}}, {{R(4), static_cast<uint64_t>(-3)}}},
      {"cfc2 $4, $vi22", {{Q, fl(-2.0f)}}, {{R(4), 0xffffffffc0000000ull}}},
      {"cfc2 $4, $vi20", {{VI(20), 7}}, {{R(4), 0}}},
      {"ctc2 $4, $vi5", {{VI(5), 9}}, {{VI(5), 9}}},
  });
}

TEST_F(Vu0MacroTest, MacroOperationsLeaveTheMacFlags) {
  // vsub producing all zeros still leaves the MAC value at its preset 0x12.
  runStepCases({
      {"vsub.xyzw $vf1, $vf2, $vf2", join({kSources, {{MAC, 0x12}}}),
       join({vector(1, 0, 0, 0, 0), {{MAC, 0x12}}})},
  });
}

TEST_F(Vu0MacroTest, QuotientOfDivisionFeedsCfc2) {
  // The two words run one after the other. Q = -1 / 4 = -0.25, bits 0xbe800000, which cfc2
  // sign-extends into r4.
  place(0x1000, assemble("vdiv $Q, $vf1x, $vf2x\n cfc2 $4, $vi22"));
  eeState.vu0.vf[1].f[0] = -1.0f;
  eeState.vu0.vf[2].f[0] = 4.0f;
  executeInstruction();
  executeInstruction();
  EXPECT_EQ(eeState.gpr[4].lower, 0xffffffffbe800000ull);
}

}  // namespace
