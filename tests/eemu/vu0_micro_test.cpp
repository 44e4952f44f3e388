// VU0 micro mode: the pair order, the branch delay slot, the E bit, the MAC flags, VF0 and VI0
// before each half, and micro memory that wraps at its 4 KiB.

#include <cstring>

#include "ee_test_support.h"
#include "eemu/vu0.h"

namespace {

using Vu0MicroTest = EeTest;
using enc::kEBit;
using enc::lowerNop;
using enc::upperNop;

// Lower instructions.
constexpr uint32_t iaddiu(uint32_t it, uint32_t is, uint32_t imm15) {
  // Splits the 15-bit immediate. The low 11 bits go in the normal immediate field and the top four
  // move up to bit 21, so 0x800 puts 1 in bits 21-24 and 0x7fff puts 15 there.
  return enc::lower(0x08, 0, it, is, imm15 & 0x7ff) | ((imm15 >> 11) << 21);
}
constexpr uint32_t iaddi(uint32_t it, uint32_t is, int32_t imm5) {
  // Keeps only the low five bits of imm5, shifted to bit 6, so -1 is encoded as 31 (0x1f); the
  // case table expects that to subtract one.
  return enc::lower(0x40, 0, it, is, ((static_cast<uint32_t>(imm5) & 31) << 6) | 0x32);
}
constexpr uint32_t iadd(uint32_t id, uint32_t is, uint32_t it) {
  // Reads as vi[id] = vi[is] + vi[it]. The destination register rides in the immediate field at
  // bit 6, beside the function code.
  return enc::lower(0x40, 0, it, is, (id << 6) | 0x30);
}
constexpr uint32_t iand(uint32_t id, uint32_t is, uint32_t it) {
  return enc::lower(0x40, 0, it, is, (id << 6) | 0x34);
}
constexpr uint32_t ibeq(uint32_t it, uint32_t is, int32_t imm11) {
  // The offset is cast, not masked, here. Callers pass 0x7ff where they want -1 in the 11-bit
  // field, and the tests count it in pairs from the pair after the branch.
  return enc::lower(0x28, 0, it, is, static_cast<uint32_t>(imm11));
}
constexpr uint32_t ibne(uint32_t it, uint32_t is, int32_t imm11) {
  return enc::lower(0x29, 0, it, is, static_cast<uint32_t>(imm11));
}
constexpr uint32_t jr(uint32_t is) {
  // Jumps to eight times vi[is], because each pair is eight bytes.
  return enc::lower(0x24, 0, 0, is, 0);
}
constexpr uint32_t fmand(uint32_t it, uint32_t is) {
  // Reads as vi[it] = MAC AND vi[is]; the case table checks that the 16-bit result comes back
  // sign-extended.
  return enc::lower(0x1a, 0, it, is, 0);
}
constexpr uint32_t lq(uint32_t xyzw, uint32_t it, uint32_t is, int32_t imm11) {
  // The xyzw mask picks which fields of vf[it] are loaded. The address is vi[is] plus imm11,
  // counted in 16-byte quadwords by the tests below.
  return enc::lower(0x00, xyzw, it, is, static_cast<uint32_t>(imm11));
}
constexpr uint32_t move(uint32_t xyzw, uint32_t ft, uint32_t fs) {
  // Copies vf[fs] to vf[ft] only in the fields set in the xyzw mask.
  return enc::lower(0x40, xyzw, ft, fs, (12 << 6) | 0x3c);
}
constexpr uint32_t sqrt(uint32_t ft, uint32_t ftf) {
  // ftf, placed at bit 23, selects which field of vf[ft] is rooted; 2 picks z in the square root
  // test.
  return enc::lower(0x40, 0, ft, 0, (14 << 6) | 0x3d) | (ftf << 23);
}
constexpr uint32_t waitq() {
  // Paired in the square root test with an upper addq, which then reads the finished Q.
  return enc::lower(0x40, 0, 0, 0, (14 << 6) | 0x3f);
}

// Upper instructions.
constexpr uint32_t add(uint32_t xyzw, uint32_t fd, uint32_t fs, uint32_t ft, uint32_t flags = 0) {
  // The argument order differs from enc::upper, which takes ft before fs and then fd. flags is
  // passed on so kEBit can be set in the same word.
  return enc::upper(0x28, xyzw, ft, fs, fd, flags);
}
constexpr uint32_t special(uint32_t opcode, uint32_t xyzw, uint32_t fs, uint32_t ft) {
  // Splits the opcode: its low two bits join the 0x3c base and the rest goes in the last field, so
  // special(9, ...) encodes 0x3d with 2.
  return enc::upper(0x3c | (opcode & 3), xyzw, ft, fs, opcode >> 2);
}

void setVector(uint32_t r, float x, float y, float z, float w) {
  eeState.vu0.vf[r] = {{x, y, z, w}};
}
// Compares bit patterns, not float values, so -0.0f and 0.0f are told apart, which the MAC test
// depends on.
void expectVector(uint32_t r, float x, float y, float z, float w) {
  const Vu0Vector& v = eeState.vu0.vf[r];
  EXPECT_EQ(bitsOf(v.f[0]), bitsOf(x)) << "vf" << r << ".x";
  EXPECT_EQ(bitsOf(v.f[1]), bitsOf(y)) << "vf" << r << ".y";
  EXPECT_EQ(bitsOf(v.f[2]), bitsOf(z)) << "vf" << r << ".z";
  EXPECT_EQ(bitsOf(v.f[3]), bitsOf(w)) << "vf" << r << ".w";
}

TEST_F(Vu0MicroTest, ThePairAfterTheEBitRunsThenTheProgramStops) {
  placeMicro(0, {{iaddiu(1, 1, 1), upperNop()},
                 {iaddiu(1, 1, 1), upperNop() | kEBit},
                 {iaddiu(1, 1, 1), upperNop()},
                 {iaddiu(1, 1, 1), upperNop()}});
  runVu0Micro(0);
  // The E bit on pair 1 lets pair 2 run as the final pair. So vi1 counts three pairs, and TPC
  // stops at 24, the start of pair 3 at eight bytes a pair.
  EXPECT_EQ(eeState.vu0.vi[1], 3);
  EXPECT_EQ(eeState.vu0.tpc, 24);
}

TEST_F(Vu0MicroTest, VcallmsStartsAtEightTimesItsImmediate) {
  placeMicro(24, {{iaddiu(2, 0, 9), upperNop() | kEBit}, {lowerNop(), upperNop()}});
  place(0x1000, assemble("vcallms 24"));
  EXPECT_EQ(fetchWord(0x1000), 0x4a0000f8u);  // imm15 = 3
  // One EE instruction runs the whole micro program before returning, so vi2 is already 9 while
  // the EE PC has moved only one word.
  executeInstruction();
  EXPECT_EQ(eeState.vu0.vi[2], 9);
  EXPECT_EQ(eeState.pc, 0x1004u);
}

TEST_F(Vu0MicroTest, ABranchJumpsAfterItsDelaySlotPair) {
  // The ibeq offset of 2 counts from pair 2, the pair after the branch, and lands on pair 4. Pair
  // 2 runs as the delay slot, pair 3 is skipped, pair 4 ends the program and pair 5 runs after the
  // E bit.
  placeMicro(0, {{iaddiu(1, 0, 5), upperNop()},
                 {ibeq(0, 0, 2), upperNop()},  // to pair 4
                 {iaddiu(2, 2, 1), upperNop()},
                 {iaddiu(3, 3, 1), upperNop()},
                 {iaddiu(4, 4, 1), upperNop() | kEBit},
                 {lowerNop(), upperNop()}});
  runVu0Micro(0);
  EXPECT_EQ(eeState.vu0.vi[1], 5);
  EXPECT_EQ(eeState.vu0.vi[2], 1);
  EXPECT_EQ(eeState.vu0.vi[3], 0);
  EXPECT_EQ(eeState.vu0.vi[4], 1);
}

// IBNE by -1 goes back to its own pair; the delay slot runs every time round.
TEST_F(Vu0MicroTest, BranchBackToItself) {
  eeState.vu0.vi[2] = 3;
  // Trace: vi1 is 1 when IBNE first compares it with vi2 = 3, so it branches. Each pass adds one
  // in the delay slot, and at 3 the branch falls through after the delay slot runs once more,
  // giving 4.
  placeMicro(0, {{iaddiu(1, 1, 1), upperNop()},
                 {ibne(1, 2, 0x7ff), upperNop()},
                 {iaddiu(1, 1, 1), upperNop()},
                 {lowerNop(), upperNop() | kEBit},
                 {lowerNop(), upperNop()}});
  runVu0Micro(0);
  EXPECT_EQ(eeState.vu0.vi[1], 4);
}

TEST_F(Vu0MicroTest, JrJumpsToEightTimesTheRegister) {
  eeState.vu0.vi[5] = 3;
  // vi5 = 3 sends JR to byte 24, pair 3. Pair 1 runs as the delay slot and pair 2 is skipped, so
  // only vi1 and vi3 change.
  placeMicro(0, {{jr(5), upperNop()},
                 {iaddiu(1, 1, 1), upperNop()},
                 {iaddiu(2, 2, 1), upperNop() | kEBit},
                 {iaddiu(3, 3, 1), upperNop() | kEBit},
                 {lowerNop(), upperNop()}});
  runVu0Micro(0);
  EXPECT_EQ(eeState.vu0.vi[1], 1);
  EXPECT_EQ(eeState.vu0.vi[2], 0);
  EXPECT_EQ(eeState.vu0.vi[3], 1);
}

TEST_F(Vu0MicroTest, IntegerInstructions) {
  struct Case {
    const char* what;
    uint32_t lower;
    int32_t expected;  // vi1 after the program
  };
  // iadd adds vi3 and vi4 (100 + -7) and iand masks them. fmand takes MAC 0x8001 AND vi5 (-1) and
  // expects the 16-bit result sign-extended.
  const Case cases[] = {
      {"iaddiu with bits 21-24 = 1 adds 2048", iaddiu(1, 3, 0x800), 100 + 2048},
      {"iaddiu of the largest immediate", iaddiu(1, 3, 0x7fff), 100 + 0x7fff},
      {"iaddi with imm5 0x1f subtracts 1", iaddi(1, 3, -1), 99},
      {"iaddi with imm5 15", iaddi(1, 3, 15), 115},
      {"iadd", iadd(1, 3, 4), 100 - 7},
      {"iand", iand(1, 3, 4), 100 & -7},
      {"fmand sign-extends MAC", fmand(1, 5), static_cast<int32_t>(0xffff8001u)},
      {"vi0 reads as 0", iadd(1, 0, 3), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eeState.vu0.vi[3] = 100;
    eeState.vu0.vi[4] = -7;
    eeState.vu0.vi[5] = -1;
    // Writing 55 into vi0 checks that VI0 still reads as zero, which the last case needs to get 0
    // + 100.
    eeState.vu0.vi[0] = 55;
    eeState.vu0.mac = 0x8001;
    // The second pair is needed because the pair after an E bit still runs.
    placeMicro(0, {{c.lower, upperNop() | kEBit}, {lowerNop(), upperNop()}});
    runVu0Micro(0);
    EXPECT_EQ(eeState.vu0.vi[1], c.expected);
  }
}

TEST_F(Vu0MicroTest, MacFlagsOfTheWrittenFields) {
  setVector(1, 1, -1, 2, -0.0f);
  setVector(2, -1, -1, 3, -0.0f);
  // vf1 + vf2 gives 0 in x, -2 in y and 5 in z, and w stays -0.0 from adding two negative zeros;
  // 0x0049 is the MAC those signs and zeros produce.
  placeMicro(0, {{lowerNop(), add(0xf, 3, 1, 2) | kEBit}, {lowerNop(), upperNop()}});
  runVu0Micro(0);
  expectVector(3, 0, -2, 5, -0.0f);
  EXPECT_EQ(eeState.vu0.mac, 0x0049);

  // Only the x flags change: x is positive, the others keep their bits.
  eeState.vu0.mac = 0x00ff;
  // 1 + 1 is positive and nonzero, so the mask drops from 0xff to 0x77: the bits 0x88 are the ones
  // x owns. vf2.x is set after placing the program but before the run.
  placeMicro(0, {{lowerNop(), add(0x8, 3, 2, 2) | kEBit}, {lowerNop(), upperNop()}});
  eeState.vu0.vf[2].f[0] = 1;
  runVu0Micro(0);
  EXPECT_EQ(eeState.vu0.mac, 0x0077);
}

TEST_F(Vu0MicroTest, UpperArithmetic) {
  struct Case {
    const char* what;
    uint32_t upper;
    Vu0Vector expected;  // vf3, or ACC for the accumulator forms
    bool toAcc;
    uint16_t mac;
  };
  // vf1 = (1, -2, 3, 4), vf2 = (10, 20, 30, -40), vf3 = (7, 7, 7, 7), ACC = (100, 100, 100, 100), Q = 2.
  const Case cases[] = {
      {"addy", enc::upper(0x01, 0xf, 2, 1, 3), {{21, 18, 23, 24}}, false, 0x00},
      {"subw.xy", enc::upper(0x07, 0xc, 2, 1, 3), {{41, 38, 7, 7}}, false, 0x00},
      {"maddx.z", enc::upper(0x08, 0x2, 2, 1, 3), {{7, 7, 130, 7}}, false, 0x00},
      {"addq.y", enc::upper(0x20, 0x4, 0, 1, 3), {{7, 0, 7, 7}}, false, 0x04},
      {"mul", enc::upper(0x2a, 0xf, 2, 1, 3), {{10, -40, 90, -160}}, false, 0x50},
      {"sub.w", enc::upper(0x2c, 0x1, 2, 1, 3), {{7, 7, 7, 44}}, false, 0x00},
      {"maddax", special(8, 0xf, 1, 2), {{110, 80, 130, 140}}, true, 0x00},
      {"madday.x", special(9, 0x8, 1, 2), {{120, 100, 100, 100}}, true, 0x00},
      {"mulax", special(24, 0xf, 1, 2), {{10, -20, 30, 40}}, true, 0x40},
      {"mulaw.yz", special(27, 0x6, 1, 2), {{100, 80, -120, 100}}, true, 0x20},
  };
  // The mask bits read x = 8, y = 4, z = 2, w = 1 across the cases, and vf3 starts at 7 so
  // unwritten fields show. For example, maddx.z gives ACC.z + vf1.z × vf2.x = 100 + 3 × 10 = 130,
  // and addq.y gives -2 + 2 = 0, which sets the flag 0x04.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setVector(1, 1, -2, 3, 4);
    setVector(2, 10, 20, 30, -40);
    setVector(3, 7, 7, 7, 7);
    eeState.vu0.acc = {{100, 100, 100, 100}};
    eeState.vu0.q = 2;
    eeState.vu0.mac = 0;
    placeMicro(0, {{lowerNop(), c.upper | kEBit}, {lowerNop(), upperNop()}});
    runVu0Micro(0);
    const Vu0Vector& got = c.toAcc ? eeState.vu0.acc : eeState.vu0.vf[3];
    // Compares float values, not bits, unlike expectVector.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got.f[i], c.expected.f[i]) << "field " << i;
    EXPECT_EQ(eeState.vu0.mac, c.mac);
  }
}

TEST_F(Vu0MicroTest, UpperNopLeavesMac) {
  eeState.vu0.mac = 0x1234;
  placeMicro(0, {{lowerNop(), upperNop() | kEBit}, {lowerNop(), upperNop()}});
  runVu0Micro(0);
  EXPECT_EQ(eeState.vu0.mac, 0x1234);
}

// The upper half sees what the lower half of its pair wrote, and VF0 is reset between them.
TEST_F(Vu0MicroTest, LowerRunsFirstAndVf0IsForcedBeforeEachHalf) {
  float data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The data sits at quadword 3 (16 bytes each), which lq reaches as vi4 = 2 plus immediate 1.
  std::memcpy(eeState.vu0.vu0DataMemory + 16 * 3, data, sizeof data);
  eeState.vu0.vi[4] = 2;
  setVector(5, 9, 9, 9, 9);
  // In pair 0 the upper add sees vf2 already loaded, so it doubles the data. In pair 1 move writes
  // 9s into vf0, but the upper add still reads vf0 as (0, 0, 0, 1), so vf6 = (0, 0, 0, 2).
  placeMicro(0, {{lq(0xf, 2, 4, 1), add(0xf, 3, 2, 2)},
                 {move(0xf, 0, 5), add(0xf, 6, 0, 0) | kEBit},
                 {lowerNop(), upperNop()}});
  runVu0Micro(0);
  expectVector(2, 1, 2, 3, 4);
  expectVector(3, 2, 4, 6, 8);
  expectVector(6, 0, 0, 0, 2);
}

TEST_F(Vu0MicroTest, LoadsAndMovesHonourDest) {
  float data[4] = {1, 2, 3, 4};
  std::memcpy(eeState.vu0.vu0DataMemory, data, sizeof data);
  setVector(2, -1, -1, -1, -1);
  setVector(3, -1, -1, -1, -1);
  setVector(4, 5, 6, 7, 8);
  // Mask 0x5 loads only y and w, and 0xa moves only x and z; the -1 fill shows the fields left
  // untouched.
  placeMicro(
      0, {{lq(0x5, 2, 0, 0), upperNop()}, {move(0xa, 3, 4), upperNop() | kEBit}, {lowerNop(), upperNop()}});
  runVu0Micro(0);
  expectVector(2, -1, 2, -1, 4);
  expectVector(3, 5, -1, 7, -1);
}

TEST_F(Vu0MicroTest, SquareRootOfTheAbsoluteValue) {
  setVector(2, 0, 0, -16, 0);
  // The square root of |-16| puts 4 into Q. After waitq the upper addq.x adds Q to vf0.x, which is
  // 0, so vf3.x = 4.
  placeMicro(0, {{sqrt(2, 2), upperNop()},
                 {waitq(), enc::upper(0x20, 0x8, 0, 0, 3) | kEBit},
                 {lowerNop(), upperNop()}});
  runVu0Micro(0);
  EXPECT_EQ(eeState.vu0.q, 4.0f);
  EXPECT_EQ(eeState.vu0.vf[3].f[0], 4.0f);
}

// Micro memory and the LQ address wrap inside their 4 KiB.
TEST_F(Vu0MicroTest, AddressesStayInsideTheMemories) {
  float data[4] = {1, 2, 3, 4};
  std::memcpy(eeState.vu0.vu0DataMemory + 16, data, sizeof data);
  eeState.vu0.vi[1] = 255;
  // vi1 = 255 plus immediate 2 is quadword 257, which wraps to quadword 1 in the 256-quadword data
  // memory, where the data sits.
  placeMicro(4088, {{lq(0xf, 2, 1, 2), upperNop()}});
  placeMicro(0, {{iaddiu(3, 3, 1), upperNop() | kEBit}, {lowerNop(), upperNop()}});
  // The start address 8184 wraps to 4088, the last pair. Execution then wraps to pair 0, whose E
  // bit ends the program after pair 1.
  runVu0Micro(4096 + 4088);
  expectVector(2, 1, 2, 3, 4);
  EXPECT_EQ(eeState.vu0.vi[3], 1);

  // 513 pairs is 4104 bytes, which wraps to byte 8.
  eeState.vu0.vi[5] = 512 + 1;  // JR past the end lands on pair 1
  placeMicro(0, {{jr(5), upperNop()}, {iaddiu(6, 6, 1), upperNop() | kEBit}, {lowerNop(), upperNop()}});
  runVu0Micro(0);
  EXPECT_EQ(eeState.vu0.vi[6], 2);  // once as the delay slot, once as the target
}

TEST_F(Vu0MicroTest, AProgramWithoutAnEndStopsTheProcessAtTheBound) {
  // The branch with offset -1 returns to its own pair forever and no pair sets the E bit, so the
  // run only ends at the pair bound, which exits the process with this message.
  placeMicro(0, {{ibeq(0, 0, 0x7ff), upperNop()}});
  EXPECT_EE_EXIT(runVu0Micro(0), "VU0 micro program did not end within 1048576 pairs\n");
}

}  // namespace
