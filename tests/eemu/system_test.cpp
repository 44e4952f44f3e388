// SYSCALL and BREAK, the two instructions that leave the emulated program.

#include "ee_test_support.h"

namespace {

using SystemTest = EeTest;

// gHookCalls counts calls per hook slot, and gSeenA0 keeps the a0 ($4) seen by the last hook
// called.
int gHookCalls[kEeHookCapacity];
uint64_t gSeenA0;
// One instantiation per N gives each table slot its own plain function, so the counts show which
// slot ran.
template <int N>
void countingHook() {
  ++gHookCalls[N];
  gSeenA0 = eeState.gpr[4].lower;
  eeState.gpr[2].lower = 100 + N;  // a result, as the host routines leave them
}

// This fills the first count slots with an address of 0x100000 + n * 0x100, a zero and hook n. It
// then sets kh1HookCount and resets every counter. count must not exceed the eight callbacks
// listed.
void installHooks(uint32_t count) {
  void (*callbacks[kEeHookCapacity])() = {countingHook<0>, countingHook<1>, countingHook<2>, countingHook<3>,
                                          countingHook<4>, countingHook<5>, countingHook<6>, countingHook<7>};
  for (uint32_t n = 0; n < count; ++n) eeState.kh1HookTable[n] = {0x100000 + n * 0x100, 0, callbacks[n]};
  eeState.kh1HookCount = count;
  for (int& calls : gHookCalls) calls = 0;
}

TEST_F(SystemTest, Syscall122SetsR2AndContinues) {
  StdoutCapture out;
  // r3's low word is 0x7a = 122, and the bits above it are ignored. This number sets r2 to 255 and
  // lets the step finish normally.
  runStepCase(assemble("syscall"), {"syscall", {{R(3), 0x100000007aull}}, {{R(2), 255}}});
  EXPECT_EQ(out.text(), "SYSCALL[122]\n");
}

TEST_F(SystemTest, OtherSyscallsTakeTheExceptionToAddressZero) {
  struct Case {
    uint64_t r3;
    const char* printed;
  };
  // 117 also prints PRINT!, and 0xffffffff prints as the signed value -1. All three take the
  // exception: Cause 0x20, pc 0 and EPC the case's address 0x80001000, sign-extended.
  const Case cases[] = {{117, "SYSCALL[117]\nPRINT!\n"}, {0xffffffff, "SYSCALL[-1]\n"}, {0, "SYSCALL[0]\n"}};
  for (const Case& c : cases) {
    StdoutCapture out;
    runStepCase(
        assemble("syscall"),
        {"syscall", {{R(3), c.r3}}, {{C0(13), 0x20}, {C0(14), 0xffffffff80001000ull}, {PC, 0}}, 0x80001000});
    EXPECT_EQ(out.text(), c.printed);
  }
}

TEST_F(SystemTest, EretReturnsToTheSyscall) {
  StdoutCapture out;
  place(0x0, assemble("eret"));
  place(0x2000, assemble("syscall"));
  // r3 = 5 is not 122, so the first step takes the exception to 0. eret then returns to 0x2000,
  // the syscall itself and not the word after it.
  eeState.gpr[3].lower = 5;
  executeInstruction();
  EXPECT_EQ(eeState.pc, 0u);
  executeInstruction();
  EXPECT_EQ(eeState.pc, 0x2000u);
  EXPECT_EQ(out.text(), "SYSCALL[5]\n");
}

TEST_F(SystemTest, BreakCallsItsHookAndReturnsToRa) {
  // The code goes in bits 6 to 25, beside function 0x0d. The hook must run once, see a0 and leave
  // its result in r2. pc then takes ra's low 32 bits, 0x80123450.
  for (uint32_t code = 0; code < kEeHookCapacity; ++code) {
    SCOPED_TRACE(code);
    installHooks(kEeHookCapacity);
    eeState.gpr[4].lower = 0x4444;
    eeState.gpr[31].lower = 0xffffffff80123450ull;
    place(0x1000, {(code << 6) | 0x0d});
    executeInstruction();
    EXPECT_EQ(gHookCalls[code], 1);
    EXPECT_EQ(gSeenA0, 0x4444u);
    EXPECT_EQ(eeState.gpr[2].lower, 100 + code);
    EXPECT_EQ(eeState.pc, 0x80123450u);
  }
  // The assembler's encoding matches the hand-built words: 3 << 6 | 0x0d = 0xcd and 7 << 6 | 0x0d
  // = 0x1cd.
  EXPECT_EQ(assemble("break 0,3"), std::vector<uint32_t>{0x000000cd});
  EXPECT_EQ(assemble("break 0,7"), std::vector<uint32_t>{0x000001cd});
}

// A code without an installed hook is refused before the table is read.
TEST_F(SystemTest, BreakWithoutItsHookIsRefused) {
  // Three cases are refused: code 3 with only slots 0 to 2 installed, the largest 20-bit code, and
  // an installed slot whose callback is null.
  installHooks(3);
  place(0x1000, {(3u << 6) | 0x0d});
  EXPECT_EE_EXIT(executeInstruction(), "Unknown BREAK code 3!\n");
  place(0x1000, {(0xfffffu << 6) | 0x0d});
  EXPECT_EE_EXIT(executeInstruction(), "Unknown BREAK code FFFFF!\n");
  eeState.kh1HookTable[1].callback = nullptr;
  place(0x1000, {(1u << 6) | 0x0d});
  EXPECT_EE_EXIT(executeInstruction(), "Unknown BREAK code 1!\n");
  eeState.kh1HookCount = 1000;  // a count past the table never lets a code past it
  place(0x1000, {(8u << 6) | 0x0d});
  EXPECT_EE_EXIT(executeInstruction(), "Unknown BREAK code 8!\n");
}

}  // namespace
