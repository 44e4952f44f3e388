// COP1: IEEE single precision rounded to nearest at every operation, with infinities and
// denormals as IEEE gives them; CVT.W.S saturates; the condition flag and its branches.

#include <cmath>

#include "ee_test_support.h"

namespace {

using Cop1Test = EeTest;

constexpr uint64_t kOnePlusUlp = 0x3f800001;     // 1 + 2^-23
constexpr uint64_t kOnePlusTwoUlp = 0x3f800002;  // 1 + 2^-22
// Half the spacing of floats just above 1.0, so adding it to 1.0 lands exactly between two
// neighbours.
constexpr uint64_t kHalfUlp = 0x33800000;        // 2^-24
constexpr uint64_t kPositiveNan = 0x7fc00000;
constexpr uint64_t kInfinity = 0x7f800000;

// The R5900 takes the root of ft; binutils would put the operand in fs.
constexpr uint32_t sqrtS(uint32_t fd, uint32_t fs, uint32_t ft) {
  // Coprocessor 1 opcode with the single-precision format and function 4, with ft at bit 16, fs at
  // bit 11 and fd at bit 6.
  return 0x46000004 | (ft << 16) | (fs << 11) | (fd << 6);
}

// mfc1 sign-extends the 32-bit word into the 64-bit register, mtc1 keeps only the low 32 bits, and
// mov.s copies a NaN with its low payload bits unchanged.
TEST_F(Cop1Test, Moves) {
  runStepCases({
      {"mfc1 $2, $f3", {{F(3), 0xbf800000}}, {{R(2), 0xffffffffbf800000ull}}},
      {"mtc1 $3, $f4", {{R(3), 0x123456789abcdef0ull}}, {{F(4), 0x9abcdef0}}},
      {"mov.s $f1, $f2", {{F(2), kPositiveNan | 5}}, {{F(1), kPositiveNan | 5}}},
  });
}

// 1 + 2^-24 sits halfway between 1.0 and 1 + 2^-23, and it goes to 1.0, whose significand is even.
// For the same reason (1 + 2^-23) + 2^-24 goes up to 1 + 2^-22. 0x00800000 is 2^-126, and halving
// it gives the denormal 2^-127. 0x7f000000 is 2^127, and doubling it overflows to infinity.
TEST_F(Cop1Test, Arithmetic) {
  runStepCases({
      {"add.s $f1, $f2, $f3", {{F(2), fl(1.5f)}, {F(3), fl(2.25f)}}, {{F(1), fl(3.75f)}}},
      // Ties go to the even neighbour.
      {"add.s $f1, $f2, $f3", {{F(2), fl(1.0f)}, {F(3), kHalfUlp}}, {{F(1), fl(1.0f)}}},
      {"add.s $f1, $f2, $f3", {{F(2), kOnePlusUlp}, {F(3), kHalfUlp}}, {{F(1), kOnePlusTwoUlp}}},
      {"sub.s $f1, $f2, $f3", {{F(2), fl(1.0f)}, {F(3), fl(1.0f)}}, {{F(1), fl(0.0f)}}},
      {"mul.s $f1, $f2, $f3", {{F(2), kOnePlusUlp}, {F(3), kOnePlusUlp}}, {{F(1), kOnePlusTwoUlp}}},
      {"mul.s $f1, $f2, $f3",
       {{F(2), 0x00800000}, {F(3), fl(0.5f)}},
       {{F(1), 0x00400000}}},  // a denormal stays
      {"mul.s $f1, $f2, $f3", {{F(2), 0x7f000000}, {F(3), fl(2.0f)}}, {{F(1), kInfinity}}},  // no clamping
      {"mul.s $f2, $f2, $f2", {{F(2), fl(-3.0f)}}, {{F(2), fl(9.0f)}}},
      {"div.s $f1, $f2, $f3", {{F(2), fl(1.0f)}, {F(3), fl(3.0f)}}, {{F(1), 0x3eaaaaab}}},
      {"div.s $f1, $f2, $f3", {{F(2), fl(-1.0f)}, {F(3), 0}}, {{F(1), 0xff800000}}},
      {"abs.s $f1, $f2", {{F(2), fl(-2.5f)}}, {{F(1), fl(2.5f)}}},
      {"neg.s $f1, $f2", {{F(2), 0}}, {{F(1), 0x80000000}}},
      {"neg.s $f1, $f1", {{F(1), fl(4.0f)}}, {{F(1), fl(-4.0f)}}},
  });
}

TEST_F(Cop1Test, SquareRootReadsFt) {
  struct Case {
    float ft;
    float expected;
  };
  for (const Case& c : {Case{-4.0f, 2.0f}, Case{2.0f, 1.41421354f}, Case{0.0f, 0.0f}}) {
    runStepCase({sqrtS(1, 3, 2)},
                {"sqrt.s $f1, ft $f2", {{F(2), fl(c.ft)}, {F(3), fl(9.0f)}}, {{F(1), fl(c.expected)}}});
  }
}

// Only isnan is checked, so no particular NaN bits are required. The test skips runStepCase, so
// the other registers are not compared.
TEST_F(Cop1Test, DivisionOfZeroByZeroIsNan) {
  eeState.fpr[2] = 0;
  eeState.fpr[3] = 0;
  place(0x1000, assemble("div.s $f1, $f2, $f3"));
  executeInstruction();
  EXPECT_TRUE(std::isnan(asFloat(eeState.fpr[1])));
}

// Fields are 64-bit to fit Setting values. trunc.w.s rounds toward zero, so -1.9 gives -1, that is
// 0xffffffff. 2^31 and NaN saturate to 0x7fffffff, -3e9 and -infinity saturate to 0x80000000, and
// the smallest denormal gives 0. cvt.s.w rounds to even where the spacing is 2: 2^24 + 1 goes to
// 2^24, and 2^24 + 3 goes to 2^24 + 4.
TEST_F(Cop1Test, Conversions) {
  struct Row {
    uint64_t from;
    uint64_t to;
  };
  // binutils spells funct 0x24 trunc.w.s.
  const Row toInteger[] = {
      {fl(1.9f), 1},
      {fl(-1.9f), static_cast<uint32_t>(-1)},
      {fl(2147483648.0f), 0x7fffffff},
      {fl(-3.0e9f), 0x80000000},
      {fl(-2147483648.0f), 0x80000000},
      {fl(1073741824.0f), 0x40000000},
      {fl(2147483520.0f), 0x7fffff80},  // the largest value below 2^31
      {fl(-2147483520.0f), 0x80000080},
      {kPositiveNan, 0x7fffffff},
      {0xff800000, 0x80000000},
      {0x00000001, 0},
  };
  // Both tables go into one list, so a single binutils run assembles them all.
  std::vector<StepCase> cases;
  for (const Row& r : toInteger) cases.push_back({"trunc.w.s $f1, $f2", {{F(2), r.from}}, {{F(1), r.to}}});
  const Row toFloat[] = {
      {16777217, fl(16777216.0f)},
      {16777219, fl(16777220.0f)},
      {0xffffffff, fl(-1.0f)},
      {0x80000000, fl(-2147483648.0f)},
  };
  for (const Row& r : toFloat) cases.push_back({"cvt.s.w $f1, $f2", {{F(2), r.from}}, {{F(1), r.to}}});
  runStepCases(cases);
}

// Each false case first sets the flag to 1, so that clearing it shows. lt is false for equal
// operands and for a NaN on either side. eq holds for 0 and -0 and fails for two NaNs.
TEST_F(Cop1Test, Compares) {
  runStepCases({
      {"c.lt.s $f1, $f2", {{F(1), fl(1.0f)}, {F(2), fl(2.0f)}}, {{FCC, 1}}},
      {"c.lt.s $f1, $f2", {{F(1), fl(2.0f)}, {F(2), fl(1.0f)}, {FCC, 1}}, {{FCC, 0}}},
      {"c.lt.s $f1, $f2", {{F(1), fl(2.0f)}, {F(2), fl(2.0f)}, {FCC, 1}}, {{FCC, 0}}},
      {"c.lt.s $f1, $f2", {{F(1), kPositiveNan}, {F(2), fl(1.0f)}, {FCC, 1}}, {{FCC, 0}}},
      {"c.lt.s $f1, $f2", {{F(1), fl(-1.0f)}, {F(2), kPositiveNan}, {FCC, 1}}, {{FCC, 0}}},
      {"c.eq.s $f1, $f2", {{F(1), 0}, {F(2), 0x80000000}}, {{FCC, 1}}},
      {"c.eq.s $f1, $f2", {{F(1), kPositiveNan}, {F(2), kPositiveNan}, {FCC, 1}}, {{FCC, 0}}},
      {"c.eq.s $f1, $f2", {{F(1), fl(1.0f)}, {F(2), kOnePlusUlp}, {FCC, 1}}, {{FCC, 0}}},
  });
}

// A likely branch that is not taken skips its slot and ends at 0x1008, past the branch and the
// slot. The last case branches to itself and ends at 0x1000.
TEST_F(Cop1Test, ConditionBranches) {
  runStepCases({
      {"bc1f 1f\n addiu $2, $0, 7\n nop\n1:", {{FCC, 0}}, {{R(2), 7}, {PC, 0x100c}}},
      {"bc1f 1f\n addiu $2, $0, 7\n nop\n1:", {{FCC, 1}}, {}},
      {"bc1t 1f\n addiu $2, $0, 7\n nop\n1:", {{FCC, 1}}, {{R(2), 7}, {PC, 0x100c}}},
      {"bc1t 1f\n addiu $2, $0, 7\n nop\n1:", {{FCC, 0}}, {}},
      {"bc1fl 1f\n addiu $2, $0, 7\n nop\n1:", {{FCC, 0}}, {{R(2), 7}, {PC, 0x100c}}},
      {"bc1fl 1f\n addiu $2, $0, 7\n1:", {{FCC, 1}}, {{PC, 0x1008}}},
      {"bc1tl 1f\n addiu $2, $0, 7\n nop\n1:", {{FCC, 1}}, {{R(2), 7}, {PC, 0x100c}}},
      {"bc1tl 1f\n addiu $2, $0, 7\n1:", {{FCC, 0}}, {{PC, 0x1008}}},
      {"1: bc1f 1b\n nop", {{FCC, 0}}, {{PC, 0x1000}}},
  });
}

}  // namespace
