// The 128-bit MMI operations, each on both halves of its registers.

#include "ee_test_support.h"

namespace {

using MmiTest = EeTest;

// Words 0-3 of r4: 11111111 22222222 33333333 44444444; of r5: 55555555 to 88888888.
const std::vector<Setting> kWords = {{R(4), 0x2222222211111111ull},
                                     {U(4), 0x4444444433333333ull},
                                     {R(5), 0x6666666655555555ull},
                                     {U(5), 0x8888888877777777ull}};

// The expected values follow from kWords. pextlw interleaves the low words of rt and rs, rt's word
// first. pextuw does the same with the upper words. pcpyld puts rt's lower half low and rs's lower
// half high. pcpyud puts rs's upper half low and rt's upper half high. pcpyh copies half word 0 of
// each half into all four half words of that half.
TEST_F(MmiTest, WordShuffles) {
  // The cases whose destination is also a source still match the two-register results, so both
  // sources are read before the destination is written.
  runStepCases({
      {"pextlw $2, $4, $5", kWords, {{R(2), 0x1111111155555555ull}, {U(2), 0x2222222266666666ull}}},
      {"pextlw $4, $4, $5", kWords, {{R(4), 0x1111111155555555ull}, {U(4), 0x2222222266666666ull}}},
      {"pextuw $2, $4, $5", kWords, {{R(2), 0x3333333377777777ull}, {U(2), 0x4444444488888888ull}}},
      {"pextuw $4, $4, $5", kWords, {{R(4), 0x3333333377777777ull}, {U(4), 0x4444444488888888ull}}},
      {"pcpyld $2, $4, $5", kWords, {{R(2), 0x6666666655555555ull}, {U(2), 0x2222222211111111ull}}},
      {"pcpyld $4, $4, $5", kWords, {{R(4), 0x6666666655555555ull}, {U(4), 0x2222222211111111ull}}},
      {"pcpyud $2, $4, $5", kWords, {{R(2), 0x4444444433333333ull}, {U(2), 0x8888888877777777ull}}},
      {"pcpyud $5, $4, $5", kWords, {{R(5), 0x4444444433333333ull}, {U(5), 0x8888888877777777ull}}},
      {"pcpyh $2, $5",
       {{R(5), 0xaaaabbbbcccc1234ull}, {U(5), 0xddddeeeeffff5678ull}},
       {{R(2), 0x1234123412341234ull}, {U(2), 0x5678567856785678ull}}},
  });
}

// psubb subtracts each byte modulo 256 with no borrow between bytes: 0x00 - 0x01 = 0xff, 0x80 -
// 0x01 = 0x7f and 0x10 - 0x11 = 0xff. padduw adds unsigned words and clamps at 0xffffffff. Here
// 0xffffffff + 1 and 0x80000001 + 0x80000000 clamp, while 0x80000000 + 0x7ffffffe = 0xfffffffe
// fits.
TEST_F(MmiTest, Arithmetic) {
  runStepCases({
      {"psubb $2, $4, $5",
       {{R(4), 0}, {U(4), 0}, {R(5), 0x0101010101010101ull}, {U(5), 0x0101010101010101ull}},
       {{R(2), ~0ull}, {U(2), ~0ull}}},
      {"psubb $2, $4, $5",
       {{R(4), 0x0001020304050607ull},
        {U(4), 0x80ff000000000010ull},
        {R(5), 0x0101010101010101ull},
        {U(5), 0x0101000000000011ull}},
       {{R(2), 0xff00010203040506ull}, {U(2), 0x7ffe0000000000ffull}}},
      // Each word saturates on its own.
      {"padduw $2, $4, $5",
       {{R(4), 0x00000001ffffffffull},
        {U(4), 0x8000000180000000ull},
        {R(5), 0x0000000200000001ull},
        {U(5), 0x800000007ffffffeull}},
       {{R(2), 0x00000003ffffffffull}, {U(2), 0xfffffffffffffffeull}}},
  });
}

// Each operation works on both 64-bit halves. For the upper half of por, 0x44444444 | 0x88888888 =
// 0xcccccccc and 0x33333333 | 0x77777777 = 0x77777777. pnor is the complement of that or.
TEST_F(MmiTest, Logic) {
  runStepCases({
      {"pand $2, $4, $5",
       kWords,
       {{R(2), 0x2222222211111111ull & 0x6666666655555555ull},
        {U(2), 0x4444444433333333ull & 0x8888888877777777ull}}},
      {"por $2, $4, $5", kWords, {{R(2), 0x6666666655555555ull}, {U(2), 0xcccccccc77777777ull}}},
      {"pnor $2, $4, $5", kWords, {{R(2), ~0x6666666655555555ull}, {U(2), ~0xcccccccc77777777ull}}},
  });
}

}  // namespace
