// Multiply, divide and the HI/LO moves, with the upper halves of hi and lo (MMI) beside them.

#include "ee_test_support.h"

namespace {

using MulDivTest = EeTest;
// Both constants are 64-bit patterns of sign-extended 32-bit results, used for HI, LO and
// remainders.
constexpr uint64_t kAllOnes = ~0ull;
constexpr uint64_t kMinusTwo = static_cast<uint64_t>(-2);

// The 32-bit signed product's low word, sign-extended, goes to LO and also to rd in the
// three-operand form. The high word, sign-extended, goes to HI. For -2 * 3 = -6, HI is all ones.
// 0x80000000 is -2^31 as a signed word, so its square 2^62 gives LO 0 and HI 0x40000000. For
// 0x100000002, only the low word 2 counts: 2 * 0x7fffffff = 0xfffffffe. mult1 writes LO1 and HI1
// and leaves LO and HI.
TEST_F(MulDivTest, Multiply) {
  runStepCases({
      {"mult $2, $3, $4",
       {{R(3), kMinusTwo}, {R(4), 3}, {HI1, 0x11}, {LO1, 0x22}},
       {{R(2), static_cast<uint64_t>(-6)},
        {LO, static_cast<uint64_t>(-6)},
        {HI, kAllOnes},
        {HI1, 0x11},
        {LO1, 0x22}}},
      {"mult $3, $4", {{R(3), 0x80000000}, {R(4), 0x80000000}}, {{LO, 0}, {HI, 0x40000000}, {R(0), 0}}},
      {"mult $2, $3, $4",
       {{R(3), 0x100000002ull}, {R(4), 0x7fffffff}},
       {{R(2), 0xfffffffffffffffeull}, {LO, 0xfffffffffffffffeull}, {HI, 0}}},
      {"mult1 $2, $3, $4",
       {{R(3), kMinusTwo}, {R(4), 3}, {HI, 0x11}, {LO, 0x22}},
       {{R(2), static_cast<uint64_t>(-6)},
        {LO1, static_cast<uint64_t>(-6)},
        {HI1, kAllOnes},
        {HI, 0x11},
        {LO, 0x22}}},
  });
}

// Division by zero: quotient -1 (DIVU: all ones) or 1 for a negative dividend, remainder the
// dividend; the step completes.
TEST_F(MulDivTest, Divide) {
  // The quotient truncates toward zero, and the remainder takes the dividend's sign: 7 / -2 gives
  // -3 rem 1, and -7 / 2 gives -3 rem -1. 0x80000000 / -1 keeps quotient -2^31, sign-extended.
  // divu 0xfffffffe / 0xffffffff gives 0 rem 0xfffffffe, sign-extended to kMinusTwo. The divisor
  // 0x100000000 has low word 0, so it takes the divide-by-zero path.
  runStepCases({
      {"div $0, $3, $4", {{R(3), 7}, {R(4), kMinusTwo}}, {{LO, static_cast<uint64_t>(-3)}, {HI, 1}}},
      {"div $0, $3, $4",
       {{R(3), static_cast<uint64_t>(-7)}, {R(4), 2}},
       {{LO, static_cast<uint64_t>(-3)}, {HI, kAllOnes}}},
      {"div $0, $3, $4", {{R(3), 0x80000000}, {R(4), kAllOnes}}, {{LO, 0xffffffff80000000ull}, {HI, 0}}},
      {"divu $0, $3, $4", {{R(3), 0x80000000}, {R(4), 2}}, {{LO, 0x40000000}, {HI, 0}}},
      {"divu $0, $3, $4", {{R(3), 0xfffffffe}, {R(4), 0xffffffff}}, {{LO, 0}, {HI, kMinusTwo}}},
      {"div $0, $3, $4", {{R(3), 5}, {R(4), 0x100000000ull}}, {{LO, kAllOnes}, {HI, 5}}},
      {"div $0, $3, $4",
       {{R(3), static_cast<uint64_t>(-5)}, {R(4), 0}},
       {{LO, 1}, {HI, static_cast<uint64_t>(-5)}}},
      {"divu $0, $3, $4", {{R(3), 0x80000005}, {R(4), 0}}, {{LO, kAllOnes}, {HI, 0xffffffff80000005ull}}},
  });
}

// Each move touches only its own half: mfhi reads HI even when HI1 is set, and mthi1 leaves HI at
// 0. mthi keeps all 64 bits of the source.
TEST_F(MulDivTest, HiLoMoves) {
  runStepCases({
      {"mfhi $2", {{HI, 0x1234}, {HI1, 9}}, {{R(2), 0x1234}}},
      {"mflo $2", {{LO, kAllOnes}, {LO1, 9}}, {{R(2), kAllOnes}}},
      {"mthi $3", {{R(3), 0x8000000000000001ull}}, {{HI, 0x8000000000000001ull}, {HI1, 0}}},
      {"mtlo $3", {{R(3), 7}}, {{LO, 7}, {LO1, 0}}},
      {"mfhi1 $2", {{HI, 1}, {HI1, 0x5678}}, {{R(2), 0x5678}}},
      {"mflo1 $2", {{LO, 1}, {LO1, 0x9abc}}, {{R(2), 0x9abc}}},
      {"mthi1 $3", {{R(3), 0x42}}, {{HI1, 0x42}, {HI, 0}}},
      {"mtlo1 $3", {{R(3), 0x43}}, {{LO1, 0x43}, {LO, 0}}},
  });
}

}  // namespace
