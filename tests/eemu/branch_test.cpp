// Branches and jumps with their delay slots: a taken branch or a jump runs its slot within the
// same step; a likely branch that is not taken skips it.

#include "ee_test_support.h"

namespace {

using BranchTest = EeTest;
constexpr uint64_t kAllOnes = ~0ull;

TEST_F(BranchTest, ConditionalBranches) {
  runStepCases({
      // Taken: the slot runs, pc lands on the target.
      {"1: beq $0, $0, 1b\n addiu $2, $0, 7", {}, {{R(2), 7}, {PC, 0x1000}}},
      {"beq $3, $4, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), 5}, {R(4), 5}}, {{R(2), 7}, {PC, 0x100c}}},
      // Not taken: the slot is the next step.
      {"beq $3, $4, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), 5}, {R(4), 0x100000005ull}}, {}},
      {"bne $3, $4, 1f\n addiu $2, $0, 7\n nop\n1:",
       {{R(3), 5}, {R(4), 0x100000005ull}},
       {{R(2), 7}, {PC, 0x100c}}},
      {"bne $3, $4, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), 5}, {R(4), 5}}, {}},
      {"blez $3, 1f\n nop\n nop\n1:", {{R(3), 0}}, {{PC, 0x100c}}},
      {"blez $3, 1f\n nop\n nop\n1:", {{R(3), 0x8000000000000000ull}}, {{PC, 0x100c}}},
      {"blez $3, 1f\n nop\n nop\n1:", {{R(3), 0x100000000ull}}, {}},
      {"bgtz $3, 1f\n nop\n nop\n1:", {{R(3), 0x100000000ull}}, {{PC, 0x100c}}},
      {"bgtz $3, 1f\n nop\n nop\n1:", {{R(3), 0xffffffff00000001ull}}, {}},
      {"bltz $3, 1f\n nop\n nop\n1:", {{R(3), 0x8000000000000000ull}}, {{PC, 0x100c}}},
      {"bltz $3, 1f\n nop\n nop\n1:", {{R(3), 0x80000000}}, {}},
      {"bgez $3, 1f\n nop\n nop\n1:", {{R(3), 0}}, {{PC, 0x100c}}},
      {"bgez $3, 1f\n nop\n nop\n1:", {{R(3), kAllOnes}}, {}},
      // A condition reads the registers before the slot changes them.
      {"beq $3, $0, 1f\n addiu $3, $0, 1\n nop\n1:", {{R(3), 0}}, {{R(3), 1}, {PC, 0x100c}}},
  });
}

TEST_F(BranchTest, LikelyBranches) {
  runStepCases({
      {"beql $3, $4, 1f\n addiu $2, $0, 7\n1:", {{R(3), 1}, {R(4), 2}}, {{PC, 0x1008}}},
      {"beql $3, $4, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), 2}, {R(4), 2}}, {{R(2), 7}, {PC, 0x100c}}},
      {".word 0x50002000\n addiu $2, $0, 7", {}, {{R(2), 7}, {PC, 0x9004}}},  // beql $0, $0 by 0x2000
      {"bnel $3, $4, 1f\n addiu $2, $0, 7\n1:", {{R(3), 2}, {R(4), 2}}, {{PC, 0x1008}}},
      {"bnel $3, $4, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), 1}, {R(4), 2}}, {{R(2), 7}, {PC, 0x100c}}},
      {"blezl $3, 1f\n addiu $2, $0, 7\n1:", {{R(3), 1}}, {{PC, 0x1008}}},
      {"blezl $3, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), kAllOnes}}, {{R(2), 7}, {PC, 0x100c}}},
      {"bltzl $3, 1f\n addiu $2, $0, 7\n1:", {{R(3), 0}}, {{PC, 0x1008}}},
      {"bltzl $3, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), kAllOnes}}, {{R(2), 7}, {PC, 0x100c}}},
      {"bgezl $3, 1f\n addiu $2, $0, 7\n1:", {{R(3), kAllOnes}}, {{PC, 0x1008}}},
      {"bgezl $3, 1f\n addiu $2, $0, 7\n nop\n1:", {{R(3), 0}}, {{R(2), 7}, {PC, 0x100c}}},
  });
}

TEST_F(BranchTest, Jumps) {
  runStepCases({
      {"j 0x2340\n addiu $2, $0, 7", {}, {{R(2), 7}, {PC, 0x2340}}},
      // The region comes from the delay-slot address.
      {"j 0x2340\n nop", {}, {{PC, 0x80002340}}, 0x80001000},
      {"jal 0x2340\n or $5, $31, $0", {{R(31), 0x77}}, {{R(5), 0x77}, {R(31), 0x1008}, {PC, 0x2340}}},
      {"jal 0x2340\n nop", {}, {{R(31), 0xffffffff80001008ull}, {PC, 0x80002340}}, 0x80001000},
      {"jr $4\n addiu $4, $0, 0x3000", {{R(4), 0x2000}}, {{R(4), 0x3000}, {PC, 0x3000}}},
      {"jr $4\n nop", {{R(4), 0xffffffff80002000ull}}, {{PC, 0x80002000}}},
      {"jalr $5, $4\n addiu $4, $0, 0x3000",
       {{R(4), 0x2000}},
       {{R(4), 0x3000}, {R(5), 0x1008}, {PC, 0x3000}}},
      // pc reads rs after the link was written.
      {".word 0x00802009 # jalr $4, $4\n nop", {{R(4), 0x2000}}, {{R(4), 0x1008}, {PC, 0x1008}}},
      {"jalr $4\n or $6, $31, $0", {{R(4), 0x2000}, {R(31), 9}}, {{R(6), 9}, {R(31), 0x1008}, {PC, 0x2000}}},
  });
}

}  // namespace
