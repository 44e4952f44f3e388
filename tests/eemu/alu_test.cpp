// Integer arithmetic, logic, compares, shifts, conditional moves and the SA register.

#include "ee_test_support.h"

namespace {

using AluTest = EeTest;
// Reads as -1 under the signed compares below and as the largest value under the unsigned ones,
// with every bit of the lower 64 set.
constexpr uint64_t kAllOnes = ~0ull;

// Word forms use only the low word and sign-extend the result. addiu of 1 to 0x100000005 gives 5 +
// 1 = 6, and addi of 1 to 0x7fffffff gives 0x80000000, widened to 0xffffffff80000000. sltiu
// sign-extends -1 to all ones before comparing unsigned, so 1 < ~0 gives 1. andi, ori and xori
// zero-extend, so ~0 xor 0x8001 keeps the upper 48 bits set.
TEST_F(AluTest, Immediates) {
  runStepCases({
      {"addiu $2, $3, -1", {{R(3), 0}}, {{R(2), kAllOnes}}},
      {"addiu $2, $3, 1", {{R(3), 0x100000005ull}}, {{R(2), 6}}},                 // the low word only
      {"addi $2, $3, 1", {{R(3), 0x7fffffff}}, {{R(2), 0xffffffff80000000ull}}},  // no overflow trap
      {"addiu $3, $3, 0x10", {{R(3), 0x20}}, {{R(3), 0x30}}},
      {"slti $2, $3, -1", {{R(3), static_cast<uint64_t>(-2)}}, {{R(2), 1}}},
      {"slti $2, $3, -1", {{R(3), kAllOnes}}, {{R(2), 0}}},
      {"slti $2, $3, 1", {{R(3), 0x8000000000000000ull}}, {{R(2), 1}}},  // a 64-bit compare
      {"sltiu $2, $4, -1", {{R(4), 1}}, {{R(2), 1}}},
      {"sltiu $2, $4, 1", {{R(4), kAllOnes}}, {{R(2), 0}}},
      {"andi $2, $3, 0x8000", {{R(3), kAllOnes}}, {{R(2), 0x8000}}},
      {"ori $2, $3, 0xffff", {{R(3), 0x8000000000000000ull}}, {{R(2), 0x800000000000ffffull}}},
      {"xori $2, $3, 0x8001", {{R(3), kAllOnes}}, {{R(2), 0xffffffffffff7ffeull}}},
      {"lui $2, 0x8000", {}, {{R(2), 0xffffffff80000000ull}}},
      {"lui $2, 0x7fff", {}, {{R(2), 0x7fff0000}}},
      {"daddiu $2, $3, -1", {{R(3), 0}}, {{R(2), kAllOnes}}},
      {"daddiu $2, $3, -1", {{R(3), 0x100000000ull}}, {{R(2), 0xffffffff}}},
  });
}

// add of 0x1ffffffff and 0x300000001 sums only the low words: 0xffffffff + 1 wraps to 0. movz and
// movn test the whole 64-bit rt, so 0x100000000 counts as nonzero. A case with empty expectations
// passes only if $2 keeps its fill pattern and pc moves by 4.
TEST_F(AluTest, Registers) {
  runStepCases({
      {"addu $2, $3, $4", {{R(3), 0x7fffffff}, {R(4), 1}}, {{R(2), 0xffffffff80000000ull}}},
      {"add $2, $3, $4", {{R(3), 0x1ffffffffull}, {R(4), 0x300000001ull}}, {{R(2), 0}}},
      {"subu $2, $3, $4", {{R(3), 0}, {R(4), 1}}, {{R(2), kAllOnes}}},
      {"sub $2, $3, $4", {{R(3), 0x80000000}, {R(4), 1}}, {{R(2), 0x7fffffff}}},
      {"addu $3, $3, $3", {{R(3), 0x21}}, {{R(3), 0x42}}},
      {"and $2, $3, $4",
       {{R(3), 0xff00ff00ff00ff00ull}, {R(4), 0x0ff00ff00ff00ff0ull}},
       {{R(2), 0x0f000f000f000f00ull}}},
      {"or $2, $3, $4", {{R(3), 0xff00000000000000ull}, {R(4), 1}}, {{R(2), 0xff00000000000001ull}}},
      {"xor $2, $3, $4", {{R(3), kAllOnes}, {R(4), 0xf0}}, {{R(2), 0xffffffffffffff0full}}},
      {"nor $2, $3, $4", {{R(3), 0xf0}, {R(4), 0x0f}}, {{R(2), 0xffffffffffffff00ull}}},
      {"slt $2, $4, $3", {{R(4), 1}, {R(3), kAllOnes}}, {{R(2), 0}}},
      {"sltu $2, $4, $3", {{R(4), 1}, {R(3), kAllOnes}}, {{R(2), 1}}},
      {"slt $2, $3, $4", {{R(3), 0xffffffff00000000ull}, {R(4), 0}}, {{R(2), 1}}},
      {"daddu $2, $3, $4", {{R(3), kAllOnes}, {R(4), 2}}, {{R(2), 1}}},
      {"dsubu $2, $3, $4", {{R(3), 0}, {R(4), 1}}, {{R(2), kAllOnes}}},
      {"movz $2, $3, $4", {{R(3), 0x1234}, {R(4), 0}}, {{R(2), 0x1234}}},
      {"movz $2, $3, $4", {{R(3), 0x1234}, {R(4), 0x100000000ull}}, {}},
      {"movn $2, $3, $4", {{R(3), 0x1234}, {R(4), 0x100000000ull}}, {{R(2), 0x1234}}},
      {"movn $2, $3, $4", {{R(3), 0x1234}, {R(4), 0}}, {}},
  });
}

// Word shifts take the low 5 bits of a register amount and doubleword shifts take the low 6, so
// sllv by 33, srlv by 0xffffffe1 and dsllv by 65 each shift by 1. Word results are sign-extended
// even for srl by 0, so 0x80000000 becomes 0xffffffff80000000. sll by 4 of 0x1f8000001 keeps
// 0x80000010 from the low word. dsll32, dsrl32 and dsra32 shift by the amount plus 32.
TEST_F(AluTest, Shifts) {
  runStepCases({
      {"sll $2, $3, 0", {{R(3), 0x80000000}}, {{R(2), 0xffffffff80000000ull}}},
      {"sll $2, $3, 4", {{R(3), 0x1f8000001ull}}, {{R(2), 0xffffffff80000010ull}}},
      {"srl $2, $3, 31", {{R(3), 0xffffffff80000000ull}}, {{R(2), 1}}},
      {"srl $2, $3, 0", {{R(3), 0x80000000}}, {{R(2), 0xffffffff80000000ull}}},
      {"sra $2, $3, 0", {{R(3), 0xfffffffe}}, {{R(2), static_cast<uint64_t>(-2)}}},
      {"sra $2, $3, 4", {{R(3), 0x80000000}}, {{R(2), 0xfffffffff8000000ull}}},
      {"sllv $2, $3, $4", {{R(3), 1}, {R(4), 33}}, {{R(2), 2}}},
      {"srlv $2, $3, $4", {{R(3), 0x80000000}, {R(4), 0xffffffe1}}, {{R(2), 0x40000000}}},
      {"srav $2, $3, $4", {{R(3), 0x80000000}, {R(4), 63}}, {{R(2), kAllOnes}}},
      {"dsllv $2, $3, $4", {{R(3), 1}, {R(4), 65}}, {{R(2), 2}}},
      {"dsrav $2, $3, $4", {{R(3), 0x8000000000000000ull}, {R(4), 62}}, {{R(2), static_cast<uint64_t>(-2)}}},
      {"dsll $2, $3, 31", {{R(3), 3}}, {{R(2), 0x180000000ull}}},
      {"dsrl $2, $3, 4", {{R(3), kAllOnes}}, {{R(2), 0x0fffffffffffffffull}}},
      {"dsll32 $2, $3, 31", {{R(3), 1}}, {{R(2), 0x8000000000000000ull}}},
      {"dsrl32 $2, $3, 0", {{R(3), 0x8000000000000000ull}}, {{R(2), 0x80000000}}},
      {"dsra32 $2, $3, 0", {{R(3), 0x8000000000000000ull}}, {{R(2), 0xffffffff80000000ull}}},
      {"dsra32 $2, $3, 31", {{R(3), 0x8000000000000000ull}}, {{R(2), kAllOnes}}},
  });
}

// mtsa drops the upper bits of 0x1234567800000018 and keeps 0x18. mtsah combines rs with the
// immediate by exclusive or: 6 xor 5 = 3 gives 48, and 1 xor 1 = 0 gives 0.
TEST_F(AluTest, ShiftAmountRegister) {
  runStepCases({
      {"mtsa $3", {{R(3), 0x1234567800000018ull}}, {{SA, 0x18}}},
      {"mfsa $2", {{SA, 0x80000000}}, {{R(2), 0x80000000}}},
      {"mtsah $3, 5", {{R(3), 6}}, {{SA, 48}}},
      {"mtsah $3, 0", {{R(3), 0xffffffff}}, {{SA, 48}}},
      {"mtsah $3, 1", {{R(3), 1}}, {{SA, 0}}},
  });
}

}  // namespace
