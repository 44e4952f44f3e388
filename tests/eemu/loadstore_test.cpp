// Loads and stores: sign and zero extension, the effective address, the unaligned forms, the
// quadword forms and the coprocessor register loads and stores.

#include "ee_test_support.h"

namespace {

using LoadStoreTest = EeTest;

TEST_F(LoadStoreTest, LoadsExtend) {
  // Byte 1 of the little-endian word 0x00008000 is 0x80, which lb sign-extends and lbu
  // zero-extends. Likewise the halfword at offset 2 of 0x80010000 is 0x8001.
  runStepCases({
      {"lb $2, 1($3)", {{R(3), 0x2000}, {M(0x2000), 0x00008000}}, {{R(2), 0xffffffffffffff80ull}}},
      {"lbu $2, 1($3)", {{R(3), 0x2000}, {M(0x2000), 0x00008000}}, {{R(2), 0x80}}},
      {"lh $2, 2($3)", {{R(3), 0x2000}, {M(0x2000), 0x80010000}}, {{R(2), 0xffffffffffff8001ull}}},
      {"lhu $2, 2($3)", {{R(3), 0x2000}, {M(0x2000), 0x80010000}}, {{R(2), 0x8001}}},
      {"lw $2, -4($3)", {{R(3), 0x2004}, {M(0x2000), 0x80000001}}, {{R(2), 0xffffffff80000001ull}}},
      {"lwu $2, 0($3)", {{R(3), 0x2000}, {M(0x2000), 0x80000001}}, {{R(2), 0x80000001}}},
      {"ld $2, 0($3)",
       {{R(3), 0x2000}, {M(0x2000), 0x44332211}, {M(0x2004), 0x88776655}},
       {{R(2), 0x8877665544332211ull}}},
      // The address is the low word of rs plus the offset, wrapping at 32 bits.
      {"lw $2, 0x2004($3)", {{R(3), 0x12345678fffffffcull}, {M(0x2000), 5}}, {{R(2), 5}}},
      {"lw $2, 3($3)", {{R(3), 0x1ffd}, {M(0x2000), 0x11223344}}, {{R(2), 0x11223344}}},
      // LD of the VU area reads two words there: each is its own address.
      {"ld $2, 0($3)", {{R(3), 0x11000000}}, {{R(2), 0x1100000411000000ull}}},
  });
}

TEST_F(LoadStoreTest, Stores) {
  // Each store replaces only its own bytes. sw writes the low 32 bits, and the following word
  // stays 0. cache and sync leave no visible change.
  runStepCases({
      {"sb $4, 1($3)", {{R(3), 0x2000}, {R(4), 0x1234}, {M(0x2000), 0xffffffff}}, {{M(0x2000), 0xffff34ff}}},
      {"sh $4, 2($3)",
       {{R(3), 0x2000}, {R(4), 0x12345678}, {M(0x2000), 0xffffffff}},
       {{M(0x2000), 0x5678ffff}}},
      {"sw $4, 4($3)",
       {{R(3), 0x1ffc}, {R(4), 0x1234567890abcdefull}},
       {{M(0x2000), 0x90abcdef}, {M(0x2004), 0}}},
      {"sd $4, 0($3)",
       {{R(3), 0x2000}, {R(4), 0x1234567890abcdefull}},
       {{M(0x2000), 0x90abcdef}, {M(0x2004), 0x12345678}}},
      {"sd $4, 0($3)", {{R(3), 0x1000e000}, {R(4), 0x1234567890abcdefull}}, {{M(0x1000e000), 0x90abcdef}}},
      {"cache 0x18, 0($3)", {{R(3), 0x2000}}, {}},
      {"sync", {}, {}},
  });
}

TEST_F(LoadStoreTest, QuadwordsUseTheAlignedBlock) {
  // The quadword forms clear the low four address bits, so 0x2004 uses the block at 0x2000.
  runStepCases({
      {"lq $2, 4($3)",
       {{R(3), 0x2000}, {M(0x2000), 1}, {M(0x2004), 2}, {M(0x2008), 3}, {M(0x200c), 4}},
       {{R(2), 0x0000000200000001ull}, {U(2), 0x0000000400000003ull}}},
      {"sq $4, 0($3)",
       {{R(3), 0x2004}, {R(4), 0x2222222211111111ull}, {U(4), 0x4444444433333333ull}},
       {{M(0x2000), 0x11111111}, {M(0x2004), 0x22222222}, {M(0x2008), 0x33333333}, {M(0x200c), 0x44444444}}},
  });
}

// Memory holds the bytes 11 22 33 44 (55 66 77 88) from 0x2000.
TEST_F(LoadStoreTest, UnalignedWords) {
  // rt's low word 0xaabbccdd makes kept bytes distinct from loaded bytes (11 22 33 44). lwl at
  // offset 0 puts byte 0x11 into the top byte and keeps 0xbbccdd. lwr at offset 1 fills the low
  // three bytes with 0x443322 and keeps 0xaa, and the resulting word is sign-extended. swl at 0
  // writes rt's top byte, 0xaa, into byte 0, and swr at 3 writes its low byte, 0xdd, into byte 3.
  const uint64_t rt = 0x12345678aabbccddull;
  std::vector<StepCase> cases;
  struct Row {
    const char* source;
    uint64_t expected;
  };
  const Row loads[] = {
      {"lwl $2, 0($3)", 0x11bbccdd},         {"lwl $2, 1($3)", 0x2211ccdd},
      {"lwl $2, 2($3)", 0x332211dd},         {"lwl $2, 3($3)", 0x44332211},
      {"lwr $2, 0($3)", 0x44332211},         {"lwr $2, 1($3)", 0xffffffffaa443322ull},
      {"lwr $2, 2($3)", 0xffffffffaabb4433}, {"lwr $2, 3($3)", 0xffffffffaabbcc44ull},
  };
  for (const Row& r : loads) {
    cases.push_back({r.source, {{R(3), 0x2000}, {R(2), rt}, {M(0x2000), 0x44332211}}, {{R(2), r.expected}}});
  }
  const Row stores[] = {
      {"swl $2, 0($3)", 0x443322aa}, {"swl $2, 1($3)", 0x4433aabb}, {"swl $2, 2($3)", 0x44aabbcc},
      {"swl $2, 3($3)", 0xaabbccdd}, {"swr $2, 0($3)", 0xaabbccdd}, {"swr $2, 1($3)", 0xbbccdd11},
      {"swr $2, 2($3)", 0xccdd2211}, {"swr $2, 3($3)", 0xdd332211},
  };
  for (const Row& r : stores) {
    cases.push_back(
        {r.source, {{R(3), 0x2000}, {R(2), rt}, {M(0x2000), 0x44332211}}, {{M(0x2000), r.expected}}});
  }
  runStepCases(cases);
}

TEST_F(LoadStoreTest, UnalignedDoublewords) {
  // The same merging on 64 bits: ldl at 7 and ldr at 0 each load the whole doubleword, while sdl
  // at 7 and sdr at 0 store all of rt.
  const uint64_t rt = 0xaabbccddeeff0011ull;
  const std::vector<Setting> memory = {
      {R(3), 0x2000}, {R(2), rt}, {M(0x2000), 0x44332211}, {M(0x2004), 0x88776655}};
  struct Row {
    const char* source;
    uint64_t expected;
  };
  const Row loads[] = {
      {"ldl $2, 0($3)", 0x11bbccddeeff0011ull}, {"ldl $2, 3($3)", 0x44332211eeff0011ull},
      {"ldl $2, 7($3)", 0x8877665544332211ull}, {"ldr $2, 0($3)", 0x8877665544332211ull},
      {"ldr $2, 1($3)", 0xaa88776655443322ull}, {"ldr $2, 7($3)", 0xaabbccddeeff0088ull},
  };
  const Row stores[] = {
      {"sdl $2, 0($3)", 0x88776655443322aaull},
      {"sdl $2, 4($3)", 0x887766aabbccddeeull},
      {"sdl $2, 7($3)", rt},
      {"sdr $2, 0($3)", rt},
      {"sdr $2, 1($3)", 0xbbccddeeff001111ull},
      {"sdr $2, 7($3)", 0x1177665544332211ull},
  };
  std::vector<StepCase> cases;
  for (const Row& r : loads) cases.push_back({r.source, memory, {{R(2), r.expected}}});
  for (const Row& r : stores) {
    cases.push_back(
        {r.source, memory, {{M(0x2000), r.expected & 0xffffffff}, {M(0x2004), r.expected >> 32}}});
  }
  runStepCases(cases);
}

// The right-hand form at a and the left-hand form at a + 3 (a + 7) move one whole unaligned
// word (doubleword).
TEST_F(LoadStoreTest, UnalignedPairsMoveWholeValues) {
  const std::vector<Setting> memory = {
      {M(0x2000), 0x44332211}, {M(0x2004), 0x88776655}, {M(0x2008), 0xccbbaa99}};
  auto with = [&](std::vector<Setting> extra) {
    std::vector<Setting> all = memory;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // At 0x2001, lwr and lwl together read bytes 22 33 44 55, giving 0x55443322. The store pairs
  // write exactly the four or eight bytes starting at the unaligned address and keep the bytes
  // around them.
  runStepCases({
      {"lwr $2, 0($3)\n lwl $2, 3($3)", with({{R(3), 0x2001}}), {{R(2), 0x55443322}}, 0x1000, 2},
      {"lwr $2, 0($3)\n lwl $2, 3($3)", with({{R(3), 0x2003}}), {{R(2), 0x77665544}}, 0x1000, 2},
      {"ldr $2, 0($3)\n ldl $2, 7($3)", with({{R(3), 0x2003}}), {{R(2), 0xbbaa998877665544ull}}, 0x1000, 2},
      {"swr $4, 0($3)\n swl $4, 3($3)",
       with({{R(3), 0x2001}, {R(4), 0xa1b2c3d4}}),
       {{M(0x2000), 0xb2c3d411}, {M(0x2004), 0x887766a1}},
       0x1000,
       2},
      {"sdr $4, 0($3)\n sdl $4, 7($3)",
       with({{R(3), 0x2003}, {R(4), 0x0102030405060708ull}}),
       {{M(0x2000), 0x08332211}, {M(0x2004), 0x04050607}, {M(0x2008), 0xcc010203}},
       0x1000,
       2},
  });
}

TEST_F(LoadStoreTest, CoprocessorRegisters) {
  // lwc1 and swc1 move raw bit patterns (0x3fc00000 is 1.5). Unlike lq, lqc2 and sqc2 do not align
  // the address down, so offset 4 reads and writes 0x2004 to 0x2013.
  runStepCases({
      {"lwc1 $f2, 4($3)", {{R(3), 0x2000}, {M(0x2004), 0x3fc00000}}, {{F(2), 0x3fc00000}}},
      {"swc1 $f2, 4($3)", {{R(3), 0x2000}, {F(2), 0xbf800000}}, {{M(0x2004), 0xbf800000}}},
      // The VU0 vector forms use the address as computed, unaligned too.
      {"lqc2 $vf2, 4($3)",
       {{R(3), 0x2000}, {M(0x2004), fl(1)}, {M(0x2008), fl(2)}, {M(0x200c), fl(3)}, {M(0x2010), fl(4)}},
       {{VF(2, 0), fl(1)}, {VF(2, 1), fl(2)}, {VF(2, 2), fl(3)}, {VF(2, 3), fl(4)}}},
      {"sqc2 $vf2, 4($3)",
       {{R(3), 0x70000000}, {VF(2, 0), fl(1)}, {VF(2, 1), fl(2)}, {VF(2, 2), fl(3)}, {VF(2, 3), fl(-4)}},
       {{M(0x70000004), fl(1)}, {M(0x70000008), fl(2)}, {M(0x7000000c), fl(3)}, {M(0x70000010), fl(-4)}}},
  });
}

TEST_F(LoadStoreTest, VectorStoreDoesNotReachTheRegisterStubs) {
  // sqc2 to 0x1000f000 ends emulation with the registers-memory error instead of storing.
  eeState.gpr[3].lower = 0x1000f000;
  place(0x1000, assemble("sqc2 $vf2, 0($3)"));
  EXPECT_EE_EXIT(executeInstruction(), "Error: trying to directly access the registers memory !\n");
}

}  // namespace
