// The address map, the typed accessors with their special addresses, and the register stubs.

#include <cstring>
#include <functional>
#include <vector>

#include "ee_test_support.h"

namespace {

using MemoryTest = EeTest;

// Each pass writes through one segment base and reads through all four, so every mirror must reach
// the same RAM byte. The value carries its base's top nibble, so each pass writes something new:
// 0xa0000000 >> 28 = 0xa gives 0xcafe000a. A mirror that still returned an older pass's word would
// fail.
TEST_F(MemoryTest, MainRamMirrorsReadBackTheSameWord) {
  for (uint32_t base : {0x00000000u, 0x20000000u, 0x80000000u, 0xa0000000u}) {
    SCOPED_TRACE(base);
    writeWord(base + 0x00123450, 0xcafe0000 | base >> 28);
    for (uint32_t mirror : {0x00000000u, 0x20000000u, 0x80000000u, 0xa0000000u}) {
      EXPECT_EQ(fetchWord(mirror + 0x00123450), 0xcafe0000 | base >> 28);
    }
    // translateAddress returns a host pointer into eeMemory.ram with the segment bits dropped, so
    // all four bases give RAM offset 0x123450.
    EXPECT_EQ(translateAddress(base + 0x00123450), eeMemory.ram.data() + 0x123450);
  }
}

// The scratchpad spans 0x70000000 to 0x70003fff. A word at 0x70003ffc is its last full word. The
// next address, 0x70004000, is not mapped, and any access there ends the process with the address
// in hex.
TEST_F(MemoryTest, ScratchpadEndsAtItsLastWord) {
  writeWord(0x70003ffc, 0x11223344);
  EXPECT_EQ(fetchWord(0x70003ffc), 0x11223344u);
  // The word's low byte is stored first in the host array, so the scratchpad holds 44 33 22 11 at
  // offsets 0x3ffc to 0x3fff.
  EXPECT_EQ(std::memcmp(eeMemory.scratchpad.data() + 0x3ffc, "\x44\x33\x22\x11", 4), 0);
  EXPECT_EE_EXIT(fetchWord(0x70004000), "Access to unmapped memory 70004000\n");
}

// Odd addresses take no alignment trap. Storing 0x44332211 at 0x1001 puts 0x11 at 0x1001, 0x22 at
// 0x1002 and 0x33 at 0x1003. The half word at 0x1002 therefore reads 0x3322.
TEST_F(MemoryTest, AccessesAreLittleEndianAndUnaligned) {
  writeWord(0x1001, 0x44332211);
  EXPECT_EQ(fetchByte(0x1001), 0x11);
  EXPECT_EQ(fetchHalfWord(0x1002), 0x3322);
  // A 64-bit store at 0x2003 puts its low word at 0x2003 and its high word at 0x2007, each
  // readable as a separate unaligned word.
  writeLongInt(0x2003, 0x8877665544332211ull);
  EXPECT_EQ(fetchWord(0x2003), 0x44332211u);
  EXPECT_EQ(fetchWord(0x2007), 0x88776655u);
  // Bytes 0 to 15 read back as 0 to 15, so the half initialised with 0x0706050403020100 is the one
  // stored at the lower addresses.
  Gpr128 g{0x0f0e0d0c0b0a0908ull, 0x0706050403020100ull};
  writeQWord(0x70000005, &g);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(fetchByte(0x70000005 + i), i);
  Gpr128 back{};
  fetchQWord(0x70000005, &back);
  EXPECT_EQ(back.lower, g.lower);
  EXPECT_EQ(back.upper, g.upper);
  // fetchVector reads the same 16 bytes as four floats. f[0] takes the first four bytes (00 01 02
  // 03), giving bits 0x03020100.
  Vu0Vector v{};
  fetchVector(0x70000005, &v);
  EXPECT_EQ(bitsOf(v.f[0]), 0x03020100u);
  EXPECT_EQ(bitsOf(v.f[3]), 0x0f0e0d0cu);
}

// Only the low 16 bits of the value, 0x5678, are stored. 0x78 goes to 0x3003, the top byte of the
// word at 0x3000. 0x56 goes to 0x3004, the low byte of the next word.
TEST_F(MemoryTest, HalfWordStoreChangesExactlyTwoBytes) {
  writeWord(0x3000, 0xffffffff);
  writeWord(0x3004, 0xffffffff);
  writeHalfWord(0x3003, 0x12345678);
  EXPECT_EQ(fetchWord(0x3000), 0x78ffffffu);
  EXPECT_EQ(fetchWord(0x3004), 0xffffff56u);
}

// Bytes past the end of a block continue at its start; nothing outside the block is touched.
TEST_F(MemoryTest, AccessesRunningPastABlockEndWrapInsideIt) {
  // Main RAM ends at offset 0x1ffffff. A word at 0x01fffffe fills the last two bytes and then
  // carries on at offsets 0 and 1.
  writeWord(0x01fffffe, 0x44332211);
  EXPECT_EQ(eeMemory.ram[0x1fffffe], 0x11);
  EXPECT_EQ(eeMemory.ram[0x1ffffff], 0x22);
  EXPECT_EQ(eeMemory.ram[0], 0x33);
  EXPECT_EQ(eeMemory.ram[1], 0x44);
  // The same offset through the 0x80000000 mirror wraps the same way on the read, giving back the
  // whole word.
  EXPECT_EQ(fetchWord(0x81fffffe), 0x44332211u);

  // Writing 16 bytes from 0x3ff8 puts byte 7 (0x07) at 0x3fff. Byte 8, the low byte of the other
  // half, goes to offset 0.
  Gpr128 g{0x0f0e0d0c0b0a0908ull, 0x0706050403020100ull};
  writeQWord(0x70003ff8, &g);
  EXPECT_EQ(eeMemory.scratchpad[0x3fff], 0x07);
  EXPECT_EQ(eeMemory.scratchpad[0], 0x08);
  Gpr128 back{};
  fetchQWord(0x70003ff8, &back);
  EXPECT_EQ(back.upper, g.upper);
  // The low word 0x55667788 fills RAM offsets 0x1fffffc to 0x1ffffff. The high word 0x11223344
  // wraps to offset 0, where address 0 reads it.
  writeLongInt(0xa1fffffc, 0x1122334455667788ull);
  EXPECT_EQ(fetchWord(0x00000000), 0x11223344u);
  uint8_t bytes[4];
  // Reading 4 bytes from 0x70003ffe takes offsets 0x3ffe and 0x3fff, then 0 and 1. bytes[1] and
  // bytes[2] are therefore the two bytes on either side of the wrap.
  readTranslated(0x70003ffe, bytes, 4);
  EXPECT_EQ(bytes[1], 0x07);
  EXPECT_EQ(bytes[2], 0x08);

  // A block longer than the scratchpad goes round it more than once.
  std::vector<uint8_t> longer(kScratchpadSize + 32);
  // i * 7 truncated to a byte gives every position a value that differs from its neighbours, so a
  // misplaced byte shows up.
  for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<uint8_t>(i * 7);
  // Byte j goes to offset (0x3ff0 + j) mod the scratchpad size, and a later byte overwrites an
  // earlier one on the same offset. Byte kScratchpadSize lands back on 0x3ff0. The last byte,
  // kScratchpadSize + 31, lands on 0x3ff0 + 31 - 0x4000 = 0x000f.
  writeTranslated(0x70003ff0, longer.data(), static_cast<uint32_t>(longer.size()));
  EXPECT_EQ(eeMemory.scratchpad[0x3ff0], longer[kScratchpadSize]);
  EXPECT_EQ(eeMemory.scratchpad[0x000f], longer[kScratchpadSize + 31]);
  // Offset 0x0010 is reached only once, by byte 32 (0x3ff0 + 32 = 0x4010), so it keeps the
  // first-pass value.
  EXPECT_EQ(eeMemory.scratchpad[0x0010], longer[32]);
  std::vector<uint8_t> again(longer.size());
  // The read wraps the same way. again[0] comes from 0x3ff0, which now holds the second-pass byte.
  // again[kScratchpadSize - 1] comes from 0x3fef, which only the first pass wrote.
  readTranslated(0x70003ff0, again.data(), static_cast<uint32_t>(again.size()));
  EXPECT_EQ(again[0], longer[kScratchpadSize]);
  EXPECT_EQ(again[kScratchpadSize - 1], longer[kScratchpadSize - 1]);
}

// These addresses have no backing memory. Reads of them return fixed values instead of ending the
// process, and the one half-word case returns 0x000a, not zero.
TEST_F(MemoryTest, SpecialAddressesReadAsConstants) {
  struct Case {
    const char* what;
    std::function<uint32_t()> read;
    uint32_t expected;
  };
  const Case cases[] = {
      {"byte 0x1f402005", [] { return fetchByte(0x1f402005); }, 0},
      {"byte 0x3c1a8001", [] { return fetchByte(0x3c1a8001); }, 0},
      {"byte 0x40196800", [] { return fetchByte(0x40196800); }, 0},
      {"byte 0xbf80146e", [] { return fetchByte(0xbf80146e); }, 0},
      {"byte 0xff000000", [] { return fetchByte(0xff000000); }, 0},
      {"byte 0xffffffff", [] { return fetchByte(0xffffffff); }, 0},
      {"half word 0xbf803800", [] { return fetchHalfWord(0xbf803800); }, 0x000a},
      {"word 0xbf80141c", [] { return fetchWord(0xbf80141c); }, 0},
      {"word 0xbc0003c0", [] { return fetchWord(0xbc0003c0); }, 0},
  };
  // All cases run through one loop, so the streamed label names the case that fails.
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected) << c.what;
}

// Each of these stores is accepted and discarded. Afterwards 0xbf80141c still reads 0, and every
// word of hardwareRegisters is still 0, so no store reached the register array.
TEST_F(MemoryTest, DroppedWritesLeaveEverythingAlone) {
  const std::function<void()> writes[] = {
      [] { writeHalfWord(0xba000004, 1); },
      [] { writeHalfWord(0xba000008, 1); },
      [] { writeHalfWord(0xbf800000, 1); },
      [] { writeHalfWord(0xbf80ffff, 1); },
      [] { writeWord(0xbc0003e0, 1); },
      [] { writeWord(0xbf80141c, 1); },
      [] { writeWord(0xff000000, 1); },
      [] { writeWord(0xfffffffc, 1); },
      [] { writeLongInt(0x11000000, 1); },
      [] { writeLongInt(0xb2000010, 1); },
      [] { writeQWord(0x11000000, &eeState.gpr[0]); },
  };
  // writeQWord only reads eeState.gpr[0] as its source, so calling it changes no register.
  for (const auto& write : writes) write();
  EXPECT_EQ(fetchWord(0xbf80141c), 0u);
  for (uint32_t word : eeState.hardwareRegisters) EXPECT_EQ(word, 0u);
}

// 0x11000000-range addresses read back their own address, and 0x12000000-range addresses read
// 0x2000. Offset 0x1810 reads 1 even after 0x55 is stored there. Offset 0xf520 reads 0x1201,
// including through the 0xb0ff alias.
TEST_F(MemoryTest, RegisterWordReads) {
  struct Case {
    uint32_t address;
    uint32_t expected;
  };
  writeWord(0x10001810, 0x55);
  const Case cases[] = {
      {0x11000000, 0x11000000}, {0xb1ab4321, 0xb1ab4321}, {0x12000000, 0x2000}, {0xb2001230, 0x2000},
      {0x10001810, 1},          {0x10002010, 0},          {0x10003020, 0},      {0x10009000, 0},
      {0x1000a000, 0},          {0x1000a030, 0},          {0x1000c000, 0},      {0x1000c020, 0},
      {0x1000f130, 0},          {0x1000f200, 0},          {0x1000f210, 0},      {0x1000f220, 0},
      {0x1000f230, 0},          {0x1000f520, 0x1201},     {0xb0fff520, 0x1201},
  };
  // std::hex makes the failing case's address print in hex.
  for (const Case& c : cases) EXPECT_EQ(fetchWord(c.address), c.expected) << std::hex << c.address;
}

// Every offset in kHardwareRegisterOffsets keeps a stored word. Reads through the 0x10ff0000 and
// 0xb0120000 bases return it too, so only the low 16 bits of the address pick the register.
TEST_F(MemoryTest, StoredRegisterWordsReadBackUnderEveryAlias) {
  for (uint32_t offset : kHardwareRegisterOffsets) {
    // These two offsets have their own write rules, tested separately below.
    if (offset == 0xc400 || offset == 0xe010) continue;
    SCOPED_TRACE(offset);
    writeWord(0x10000000 + offset, 0xabc00000 | offset);
    EXPECT_EQ(fetchWord(0x10000000 + offset), 0xabc00000 | offset);
    EXPECT_EQ(fetchWord(0x10ff0000 + offset), 0xabc00000 | offset);
    EXPECT_EQ(fetchWord(0xb0120000 + offset), 0xabc00000 | offset);
  }
}

// A 64-bit store to a register keeps only the low 32 bits of the value.
TEST_F(MemoryTest, DoubleWordStoreToARegisterKeepsTheLowWord) {
  writeLongInt(0x1000e000, 0x1234567887654321ull);
  EXPECT_EQ(fetchWord(0x1000e000), 0x87654321u);
}

// Bits 0 to 2 start set. Writing 0x00010005 clears bits 0 and 2 (7 & ~5 = 2) and flips bit 16 from
// 0 to 1, giving 0x00010002. Writing 0x00010000 flips bit 16 back and clears nothing, leaving 2.
TEST_F(MemoryTest, InterruptStatusBitsClearAndInvert) {
  eeState.hardwareRegisters[hardwareRegisterIndex(0xe010)] = 0x00000007;
  writeWord(0x1000e010, 0x00010005);
  EXPECT_EQ(fetchWord(0x1000e010), 0x00010002u);
  writeWord(0x1000e010, 0x00010000);
  EXPECT_EQ(fetchWord(0x1000e010), 0x00000002u);
}

// Once 0x100 is stored, writing 0xffff leaves the register at 0x100. Writing 0 is still taken and
// clears it. With bit 8 clear, a whole value such as 0x12345678 is stored.
TEST_F(MemoryTest, Bit8OfC400LocksTheOtherBits) {
  writeWord(0x1000c400, 0x00000100);
  writeWord(0x1000c400, 0x0000ffff);
  EXPECT_EQ(fetchWord(0x1000c400), 0x00000100u);
  writeWord(0x1000c400, 0);
  EXPECT_EQ(fetchWord(0x1000c400), 0u);
  writeWord(0x1000c400, 0x12345678);
  EXPECT_EQ(fetchWord(0x1000c400), 0x12345678u);
}

// Word and double-word stores of all ones to these offsets are accepted. So are quadword stores to
// 0x4000 to 0x7010. Yet every word of hardwareRegisters stays 0.
TEST_F(MemoryTest, AcceptedRegisterWritesHaveNoEffect) {
  const uint32_t offsets[] = {0x0000, 0x1830, 0x2030, 0x3000, 0x3c30, 0xc410, 0xc800, 0xe060, 0x8000,
                              0x9080, 0xb460, 0xd400, 0xd480, 0xf100, 0xf260, 0xf410, 0xf590};
  for (uint32_t offset : offsets) {
    writeWord(0x10000000 + offset, 0xffffffff);
    writeLongInt(0xb0000000 + offset, ~0ull);
  }
  for (uint32_t offset : {0x4000u, 0x5000u, 0x6000u, 0x7000u, 0x7010u})
    writeQWord(0x10000000 + offset, &eeState.gpr[1]);
  for (uint32_t word : eeState.hardwareRegisters) EXPECT_EQ(word, 0u);
}

// A byte store to offset 0xf180 prints the value's low 8 bits as one character, also through the
// 0xb0a0 alias. 0x142 prints 0x42, 'B'.
TEST_F(MemoryTest, ByteToF180PrintsOneCharacter) {
  StdoutCapture out;
  writeByte(0x1000f180, 0x41);
  writeByte(0xb0a0f180, 0x142);
  EXPECT_EQ(out.text(), "AB");
}

// Each case must end the process and print exactly its message. Addresses print in upper-case hex
// without leading zeros, and register-region messages give the 16-bit offset. For the 0x11 and
// 0x12 regions the message gives 1000000 or 2000000, whatever the segment bits.
TEST_F(MemoryTest, BadAccessesEndTheProcessWithTheirMessage) {
  struct Case {
    std::function<void()> access;
    const char* message;
  };
  // These are static so the capture-less lambdas below can refer to them.
  static Gpr128 g;
  static Vu0Vector v;
  const Case cases[] = {
      {[] { fetchByte(0x13000000); }, "Error: trying to directly access the registers memory !\n"},
      {[] { fetchWord(0xb3fffffc); }, "Error: trying to directly access the registers memory !\n"},
      {[] { translateAddress(0x10000000); }, "Error: trying to directly access the registers memory !\n"},
      {[] { translateAddress(0xb2000000); }, "Error: trying to directly access the registers memory !\n"},
      {[] { fetchWord(0x02000000); }, "Access to unmapped memory 2000000\n"},
      {[] { writeWord(0x40000000, 0); }, "Access to unmapped memory 40000000\n"},
      {[] { fetchByte(0xfeffffff); }, "Access to unmapped memory FEFFFFFF\n"},
      {[] { fetchByte(0x1000f180); }, "Unhandled general register F180 to fetch byte from\n"},
      {[] { fetchByte(0x11000000); }, "Unhandled register type 1000000\n"},
      {[] { fetchHalfWord(0x10001810); }, "Unhandled general register 1810 to fetch word from\n"},
      {[] { fetchHalfWord(0xb2000000); }, "Unhandled register type 2000000\n"},
      {[] { fetchWord(0x10001234); }, "Unhandled general register 1234 to fetch word from\n"},
      {[] { fetchQWord(0x10004000, &g); }, "Unsupported fetchQWordFromRegisters\n"},
      {[] { fetchVector(0xb1000000, &v); }, "Unsupported fetchQWordFromRegisters\n"},
      {[] { writeByte(0x1000f000, 0x41); }, "Unhandled general register F000 to write byte to\n"},
      {[] { writeByte(0x12000000, 0x41); }, "Unhandled register type 2000000\n"},
      {[] { writeHalfWord(0x1000e000, 1); }, "Unhandled general register E000 to write half word to\n"},
      {[] { writeHalfWord(0x11000000, 1); }, "Unhandled register type 1000000\n"},
      {[] { writeWord(0x11000000, 1); }, "Unhandled register type 1000000\n"},
      {[] { writeWord(0x12000000, 1); }, "Unhandled register type 2000000\n"},
      {[] { writeWord(0x10001234, 1); }, "Unhandled general register 1234 to write long int to\n"},
      {[] { writeLongInt(0x10009070, 1); }, "Unhandled general register 9070 to write long int to\n"},
      {[] { writeQWord(0x12000000, &g); }, "Unhandled register type 2000000\n"},
      {[] { writeQWord(0x10004010, &g); }, "Unhandled general register 4010 to write QWord to\n"},
  };
  for (const Case& c : cases) EXPECT_EE_EXIT(c.access(), c.message);
}

}  // namespace
