// Every slot of every decode table that the emulator refuses prints its message and ends the
// process with exit code 1. Each group's encoding space is walked whole; the accepted slots are
// the ones the class tests run.

#include <cstdio>
#include <set>
#include <string>

#include "ee_test_support.h"
#include "eemu/vu0.h"

namespace {

// Each refusal forks a child; without the 32 MiB of main RAM the fork is cheap. The words run
// from the scratchpad.
class RefusalTest : public EeTest {
 protected:
  void SetUp() override {
    EeTest::SetUp();
    // After the clear, main RAM can't be used, so kProgram must stay inside the scratchpad.
    eeMemory.ram.clear();
  }
};
constexpr uint32_t kProgram = 0x70000100;

// The text is cut at 127 characters by the 128-byte buffer. Each pattern here takes one %X.
std::string format(const char* pattern, uint32_t value) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Runs `word` as the instruction at pc; the step must end the process with `message`.
void expectStepRefused(uint32_t word, const std::string& message) {
  SCOPED_TRACE(format("word %08X", word));
  // The word and pc are set afresh for each call. The step runs in the exiting child, so nothing
  // left by an earlier case affects this one.
  writeWord(kProgram, word);
  eeState.pc = kProgram;
  EXPECT_EE_EXIT(executeInstruction(), message);
}

// Both ends are included, so range(0x14, 0x16) gives {0x14, 0x15, 0x16}.
std::set<uint32_t> range(uint32_t first, uint32_t last) {
  std::set<uint32_t> s;
  for (uint32_t v = first; v <= last; ++v) s.insert(v);
  return s;
}
// Values present in several parts appear once, since the result is a set.
std::set<uint32_t> unite(std::initializer_list<std::set<uint32_t>> parts) {
  std::set<uint32_t> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

// Fields that the refusal must not look at are filled with ones.
constexpr uint32_t kFieldNoise = 0x03ff07c0;

// The opcode sits in bits 26 to 31, and the message prints it still shifted, as op << 26.
TEST_F(RefusalTest, PrimaryOpcodes) {
  const std::set<uint32_t> accepted = unite({range(0x00, 0x12),
                                             range(0x14, 0x16),
                                             range(0x19, 0x1c),
                                             {0x1e, 0x1f},
                                             range(0x20, 0x2f),
                                             {0x31, 0x36, 0x37, 0x39, 0x3e, 0x3f}});
  for (uint32_t op = 0; op < 64; ++op) {
    if (!accepted.count(op))
      expectStepRefused(op << 26 | 0x0123, format("Unknown opcode family %X!\n", op << 26));
  }
  // This pins the message format: 0x17 << 26 prints as 5C000000.
  EXPECT_EQ(format("Unknown opcode family %X!\n", 0x17u << 26), "Unknown opcode family 5C000000!\n");
}

// kFieldNoise leaves bits 26 to 31 zero, so each word is primary opcode 0, with the function in
// bits 0 to 5.
TEST_F(RefusalTest, SpecialFunctions) {
  const std::set<uint32_t> accepted = unite({{0x00, 0x02, 0x03, 0x04, 0x06, 0x07},
                                             range(0x08, 0x0d),
                                             {0x0f},
                                             range(0x10, 0x14),
                                             {0x17, 0x18, 0x1a, 0x1b},
                                             range(0x20, 0x2b),
                                             {0x2d, 0x2f, 0x38, 0x3a, 0x3c, 0x3e, 0x3f}});
  for (uint32_t funct = 0; funct < 64; ++funct) {
    if (!accepted.count(funct)) {
      expectStepRefused(kFieldNoise | funct, format("Unknown special opcode %X!\n", funct));
    }
  }
}

// Primary opcode 1 selects on rt in bits 16 to 20, and the message prints rt << 16. rs is set to 3
// and the offset to all ones.
TEST_F(RefusalTest, RegimmCodes) {
  const std::set<uint32_t> accepted = {0x00, 0x01, 0x02, 0x03, 0x19};
  for (uint32_t rt = 0; rt < 32; ++rt) {
    if (!accepted.count(rt)) {
      expectStepRefused(1u << 26 | 3u << 21 | rt << 16 | 0xffff,
                        format("Unknown REGIMM opcode %X!\n", rt << 16));
    }
  }
}

// Primary opcode 0x1c decodes bits 0 to 5. Functions 0x08, 0x28, 0x09 and 0x29 then decode bits 6
// to 10. 0x03fff800 sets bits 11 to 25 to ones so only those five bits vary.
TEST_F(RefusalTest, MmiGroups) {
  const std::set<uint32_t> accepted = {0x08, 0x09, 0x10, 0x11, 0x12, 0x13, 0x18, 0x28, 0x29};
  for (uint32_t funct = 0; funct < 64; ++funct) {
    if (!accepted.count(funct)) {
      expectStepRefused(0x1cu << 26 | kFieldNoise | funct, format("Unknown MMI opcode %X!\n", funct));
    }
  }
  struct Group {
    uint32_t funct;
    const char* message;
    std::set<uint32_t> accepted;
  };
  const Group groups[] = {
      {0x08, "Unknown MMI0 opcode %X!\n", {9, 18}},
      {0x28, "Unknown MMI1 opcode %X!\n", {16, 18}},
      {0x09, "Unknown MMI2 opcode %X!\n", {14, 18}},
      {0x29, "Unknown MMI3 opcode %X!\n", {14, 18, 19, 27}},
  };
  for (const Group& g : groups) {
    for (uint32_t sub = 0; sub < 32; ++sub) {
      if (!g.accepted.count(sub)) {
        expectStepRefused(0x1cu << 26 | 0x03fff800 | sub << 6 | g.funct, format(g.message, sub << 6));
      }
    }
  }
}

// COP0 decodes rs in bits 21 to 25. mfc0 and mtc0 refuse any nonzero low 11 bits and print them
// (1, 7FF). 0x42000000 is COP0 with rs 0x10, which decodes its function in bits 0 to 5.
TEST_F(RefusalTest, Cop0) {
  for (uint32_t rs = 0; rs < 32; ++rs) {
    if (rs != 0x00 && rs != 0x04 && rs != 0x10) {
      expectStepRefused(0x10u << 26 | rs << 21 | 0xffff, format("Unknown COP0 subOpcode %X\n", rs << 21));
    }
  }
  expectStepRefused(assemble("mfc0 $2, $12")[0] | 1, "Unhandled MF0 opcode 1\n");
  expectStepRefused(assemble("mtc0 $2, $12")[0] | 0x7ff, "Unhandled MT0 opcode 7FF\n");
  const std::set<uint32_t> accepted = {0x02, 0x18, 0x38, 0x39};
  for (uint32_t funct = 0; funct < 64; ++funct) {
    if (!accepted.count(funct)) {
      expectStepRefused(0x42000000 | funct, format("Unhandled CO opcode %X\n", funct));
    }
  }
}

// cfc1 uses rs 2, which is not accepted, so it is refused with 2 << 21 = 0x400000. 0x45000000 is
// rs 8, where rt 4 to 31 is refused. 0x46000000 and 0x46800000 are rs 0x10 and 0x14. Only function
// 0x20 is accepted under the latter.
TEST_F(RefusalTest, Cop1) {
  const std::set<uint32_t> accepted = {0x00, 0x04, 0x08, 0x10, 0x14};
  for (uint32_t rs = 0; rs < 32; ++rs) {
    if (!accepted.count(rs)) {
      expectStepRefused(0x11u << 26 | rs << 21 | 0xffff, format("Unknown COP1 subOpcode %X\n", rs << 21));
    }
  }
  EXPECT_EQ(format("Unknown COP1 subOpcode %X\n", assemble("cfc1 $2, $31")[0] & 0x3e00000),
            "Unknown COP1 subOpcode 400000\n");
  expectStepRefused(assemble("cfc1 $2, $31")[0], "Unknown COP1 subOpcode 400000\n");
  for (uint32_t rt = 4; rt < 32; ++rt) {
    expectStepRefused(0x45000000 | rt << 16 | 0x0010, format("Unknown COP1 BC1 subOpcode %X\n", rt << 16));
  }
  const std::set<uint32_t> acceptedS = unite({range(0, 7), {0x24, 0x32, 0x34}});
  for (uint32_t funct = 0; funct < 64; ++funct) {
    if (!acceptedS.count(funct)) {
      expectStepRefused(0x46000000 | 0x1fffc0 | funct, format("Unknown COP1 S subOpcode %X\n", funct));
    }
    if (funct != 0x20) {
      expectStepRefused(0x46800000 | 0x1fffc0 | funct, format("Unknown COP1 W subOpcode %X\n", funct));
    }
  }
}

// 0x4a000000 is COP2 with rs 0x10, decoding bits 0 to 5. Values 60 to 63 lead to a second table
// keyed by bits 6 to 10 and bits 0 to 1, which value rebuilds as high << 6 | low.
TEST_F(RefusalTest, Cop2) {
  const std::set<uint32_t> accepted = unite({{1, 2, 5, 6}, range(16, 31)});
  for (uint32_t rs = 0; rs < 32; ++rs) {
    if (!accepted.count(rs)) expectStepRefused(0x12u << 26 | rs << 21 | 0xffff, "Unknown COP2 subOpcode\n");
  }
  const std::set<uint32_t> acceptedSpecial1 =
      unite({range(0, 11), range(24, 28), {32, 40, 42, 44, 46, 56}, range(60, 63)});
  for (uint32_t op = 0; op < 64; ++op) {
    if (!acceptedSpecial1.count(op)) {
      expectStepRefused(0x4a000000 | 0x01fff7c0 | op, format("Unknown COP2 Special1 subOpcode %X\n", op));
    }
  }
  const std::set<uint32_t> acceptedSpecial2 =
      unite({range(0x080, 0x083), range(0x180, 0x183), {0x2c2, 0x2c3, 0x300, 0x301, 0x380, 0x381, 0x383}});
  for (uint32_t high = 0; high < 32; ++high) {
    for (uint32_t low = 0; low < 4; ++low) {
      uint32_t value = high << 6 | low;
      if (!acceptedSpecial2.count(value)) {
        expectStepRefused(0x4a000000 | 0x01fff800 | value | 0x3c,
                          format("Unknown COP2 Special2 subOpcode %X\n", value));
      }
    }
  }
}

TEST_F(RefusalTest, Vu0MicroUpper) {
  const std::set<uint32_t> accepted = unite({range(0, 11), {0x20, 0x28, 0x2a, 0x2c}, range(0x3c, 0x3f)});
  for (uint32_t op = 0; op < 64; ++op) {
    if (!accepted.count(op)) {
      EXPECT_EE_EXIT(executeVu0Upper(0x01fff7c0 | op), "Unknown vu0 upper code\n");
    }
  }
  const std::set<uint32_t> acceptedSpecial = {8, 9, 24, 27, 47};
  for (uint32_t opcode = 0; opcode < 128; ++opcode) {
    if (acceptedSpecial.count(opcode)) continue;
    SCOPED_TRACE(opcode);
    uint32_t word = 0x01fff800 | (opcode >> 2) << 6 | 0x3c | (opcode & 3);
    // Bits 0-5 = 0x3e hold nothing and say so; the other unlisted slots end in silence.
    EXPECT_EE_EXIT(executeVu0Upper(word), (opcode & 3) == 2 ? "Unknown vu0 upper code\n" : "");
  }
}

// The opcode sits in bits 25 to 31. Entry 0x40 is the 0x80000000 group, which decodes bits 0 to 5.
// Functions 0x3c, 0x3d and 0x3f decode bits 6 to 10 once more, and each accepts one value.
TEST_F(RefusalTest, Vu0MicroLower) {
  const std::set<uint32_t> accepted = {0x00, 0x08, 0x1a, 0x24, 0x28, 0x29, 0x40};
  for (uint32_t op = 0; op < 128; ++op) {
    if (!accepted.count(op)) {
      EXPECT_EE_EXIT(executeVu0Lower(op << 25 | 0x01ffffff), "Unknown vu0 lower code\n");
    }
  }
  const std::set<uint32_t> acceptedGroup = {0x30, 0x32, 0x34, 0x3c, 0x3d, 0x3f};
  for (uint32_t funct = 0; funct < 64; ++funct) {
    if (!acceptedGroup.count(funct)) {
      EXPECT_EE_EXIT(executeVu0Lower(0x80000000 | 0x01fff7c0 | funct), "Unknown vu0 lower code\n");
    }
  }
  struct Sub {
    uint32_t funct;
    uint32_t accepted;  // bits 6-10
  };
  for (const Sub& s : {Sub{0x3c, 12}, Sub{0x3d, 14}, Sub{0x3f, 14}}) {
    for (uint32_t sub = 0; sub < 32; ++sub) {
      if (sub != s.accepted) {
        EXPECT_EE_EXIT(executeVu0Lower(0x80000000 | 0x01fff800 | sub << 6 | s.funct),
                       "Unknown vu0 lower sub code\n");
      }
    }
  }
}

}  // namespace

namespace {
// A run of taken branches, each in the delay slot of the one before, ends with a message
// instead of exhausting the host stack.
TEST_F(RefusalTest, NestedDelaySlotsAreBounded) {
  // The offset -1 points back to the branch's own address, and every delay slot holds another such
  // branch, so each step nests one level deeper.
  constexpr uint32_t kBranchToSelf = 0x1000ffff;  // beq $0, $0, -1
  for (uint32_t i = 0; i < 400; ++i) writeWord(kProgram + 4 * i, kBranchToSelf);
  eeState.pc = kProgram;
  // The message names the word at kProgram + 4 * 256. The 400 words run past it, so the depth
  // bound, not the end of the written words, stops the run.
  EXPECT_EE_EXIT(executeInstruction(), format("Branch delay slots nested too deep at %08X!\n", kProgram + 4 * 256));
}
}  // namespace
