// COP0: register moves, the Count register, ERET and the interrupt-enable bit.

#include "ee_test_support.h"

namespace {

using Cop0Test = EeTest;

TEST_F(Cop0Test, Instructions) {
  runStepCases({
      {"mfc0 $2, $12", {{C0(12), 0xffffffff80000001ull}}, {{R(2), 0xffffffff80000001ull}}},
      {"mfc0 $2, $9", {{C0(9), 77}, {STEP, 0x123456789ull}}, {{R(2), 0x123456789ull}}},
      {"mtc0 $3, $14", {{R(3), 0x8000000000000004ull}}, {{C0(14), 0x8000000000000004ull}}},
      {"mtc0 $3, $9", {{R(3), 5}}, {{C0(9), 5}, {STEP, 0}}},
      {"eret", {{C0(14), 0xffffffff80002000ull}}, {{PC, 0x80002000}, {C0(14), 0xffffffff80002000ull}}},
      {"ei", {{C0(12), 0x123400000000ff01ull}}, {{C0(12), 0x123400000001ff01ull}}},
      {"di", {{C0(12), ~0ull}}, {{C0(12), 0x00000000fffeffffull}}},
      {"ei\n di", {{C0(12), 0x0000000000000100ull}}, {{C0(12), 0x100}}, 0x1000, 2},
      {"tlbwi", {{C0(12), 3}}, {{C0(12), 3}}},
  });
}

// The frame driver adds one to the step counter before each step.
TEST_F(Cop0Test, CountReadsTheStepCounter) {
  place(0x1000, assemble("mtc0 $3, $9\n nop\n nop\n nop\n mfc0 $2, $9"));
  eeState.gpr[3].lower = 1000;
  for (int i = 0; i < 5; ++i) {
    ++eeState.stepCounter;
    eeState.gpr[0].lower = 0;
    executeInstruction();
  }
  EXPECT_EQ(eeState.gpr[2].lower, 5u);
}

}  // namespace
