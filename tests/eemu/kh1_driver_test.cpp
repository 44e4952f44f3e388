// The game-program loader, the hooks and the two motion drivers, against a synthetic program.
#include "eemu/kh1_driver.h"

#include <cmath>
#include <cstring>

#include "ee_test_support.h"
#include "fixtures/kh1_program_writer.h"
#include "formats/kh1/kh1_model.h"

namespace {

using ::testing::ElementsAreArray;

// Reads one 32-bit word of emulated memory at an emulated address.
uint32_t word(uint32_t address) {
  return fetchWord(address);
}
float floatAt(uint32_t address) {
  return asFloat(fetchWord(address));
}
// Reads n consecutive floats (4 * n bytes) from emulated memory. With n of zero the result is
// empty, which lets a case with no expectation still call it.
std::vector<float> floatsAt(uint32_t address, int n) {
  std::vector<float> out(static_cast<size_t>(n));
  readTranslated(address, out.data(), static_cast<uint32_t>(4 * n));
  return out;
}
// Returns early on an empty list, so a case that leaves a pointer argument unused writes nothing
// there.
void putFloats(uint32_t address, const std::vector<float>& values) {
  if (values.empty()) return;
  writeTranslated(address, values.data(), static_cast<uint32_t>(4 * values.size()));
}
// Sets only the lower half of the register. The hooks take their pointer arguments from a0, a1 and
// a2, which are registers 4, 5 and 6.
void setGpr(int r, uint32_t v) {
  eeState.gpr[r].lower = v;
}
// Stores the float's bit pattern, so NaN and signed zero survive exactly.
void setF(int r, float v) {
  eeState.fpr[r] = bitsOf(v);
}
// Copies the 16 floats so gmock can compare a whole matrix.
std::vector<float> matrixOf(const Matrix4& m) {
  return {m.m, m.m + 16};
}

class Kh1DriverTest : public EeTest {
 protected:
  // Restores the default step bound before loading, because some tests lower it. Every test then
  // starts with the default synthetic program loaded and its hooks planted.
  void SetUp() override {
    EeTest::SetUp();
    setKh1StepBound(kDefaultKh1StepBound);
    load(writeKh1Program());
  }
  // Frees emulated memory and clears the global model copy, so a copy set by one test cannot reach
  // the set-up routine of the next.
  void TearDown() override {
    releaseEeMemory();
    kh1ModelCopy.clear();
    kh1ModelCopySize = 0;
  }
  // Keeps the image in image_ for the test's lifetime. Standard output is captured while the
  // loader runs, so the line it prints can be checked.
  void load(std::vector<uint8_t> image) {
    image_ = std::move(image);
    StdoutCapture out;
    loaded_ = initEeMemory(image_);
    printed_ = out.text();
  }
  // A model copy whose words the set-up relocates are known.
  void setModelCopy(int32_t bytes, int32_t size) {
    // Each byte is i * 7 + 1 truncated to eight bits, so any copied byte can be matched against
    // its source. The word at 0xc4 is 0x1000, which the set-up test expects to see relocated to
    // 0x1000 + 0x5900c0.
    kh1ModelCopy.reset(bytes);
    for (int32_t i = 0; i < bytes; ++i) kh1ModelCopy[i] = static_cast<uint8_t>(i * 7 + 1);
    uint32_t relative = 0x1000;
    std::memcpy(kh1ModelCopy.data() + 0xc4, &relative, 4);
    // The size is kept apart from the buffer length, so the clamping tests can ask for more or
    // fewer bytes than the buffer holds.
    kh1ModelCopySize = size;
  }

  std::vector<uint8_t> image_;
  bool loaded_ = false;
  std::string printed_;
};

TEST_F(Kh1DriverTest, LoaderCopiesSegmentsPreloadsVu0AndPlantsHooksInOrder) {
  ASSERT_TRUE(loaded_);
  EXPECT_EQ(printed_, "Init EE memory...\n");
  // The set-up routine's first instruction: lui t0, 3.
  EXPECT_EQ(word(kh1::kSetupEntry), 0x3c080003u);
  EXPECT_EQ(word(kKh1ProgramTemplate + 48), bitsOf(2.0f));
  // The frame routine's stop address holds the fixture's trap word.
  EXPECT_EQ(word(kh1::kFrameStop), kKh1ProgramTrap);

  ASSERT_EQ(eeState.kh1HookCount, 8u);
  for (uint32_t n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    // Each hook address holds a BREAK (function 0x0d) whose code field, at bit 6 upward, is the
    // hook's number.
    EXPECT_EQ(word(kh1::kHookAddresses[n]), (n << 6) | 0x0du);
    EXPECT_EQ(eeState.kh1HookTable[n].address, kh1::kHookAddresses[n]);
    EXPECT_EQ(eeState.kh1HookTable[n].reserved, 0u);
  }
  // Raw hook addresses carrying BREAK codes 0 and 7 (0x1cd is 7 << 6 | 0x0d), matching the
  // callbacks checked for entries 0 and 7.
  EXPECT_EQ(word(0x262150), 0x0000000du);
  EXPECT_EQ(word(0x1618d0), 0x000001cdu);
  EXPECT_EQ(eeState.kh1HookTable[0].callback, &hookDot3);
  EXPECT_EQ(eeState.kh1HookTable[7].callback, &hookInvertMatrix);

  float quad[4];
  std::memcpy(quad, eeState.vu0.vu0DataMemory, sizeof quad);
  EXPECT_THAT(quad, ElementsAreArray(kh1ProgramVu0Quad()));
  uint32_t micro;
  std::memcpy(&micro, eeState.vu0.vu0MicroMemory, 4);
  EXPECT_EQ(micro, 0x01e10000u);
  // Only the preloaded bytes are written.
  uint8_t past[4] = {1, 1, 1, 1};
  std::memcpy(past, eeState.vu0.vu0DataMemory + kh1::kVu0DataBytes, 4);
  EXPECT_THAT(past, ::testing::Each(0));

  // Three ELF32 program headers of 32 bytes each give 96 bytes, and one 40-byte section header
  // gives 40.
  ASSERT_EQ(elfHeader.programHeaderCount, 3);
  EXPECT_EQ(elfHeader.programHeaders.size(), 96u);
  EXPECT_EQ(elfHeader.sectionHeaders.size(), 40u);
}

TEST_F(Kh1DriverTest, LoaderCopiesOnlyLoadableSegmentsInsideImageAndRam) {
  std::vector<uint8_t> marker = {0xaa, 0xbb, 0xcc, 0xdd};
  // Each case loads one extra segment carrying the marker at the address given, with an overriding
  // file offset and size in its last two fields. Type 1 is the ELF loadable type; type 4 is not
  // loadable. "runs past the RAM" starts 2 bytes below kRamSize, so its 4 bytes end 2 bytes beyond
  // it.
  struct Case {
    const char* what;
    ElfSegmentDesc segment;
    bool copied;
  } cases[] = {
      {"loadable", {1, 0x40000, marker, 0, 0}, true},
      {"not loadable", {4, 0x40000, marker, 0, 0}, false},
      {"runs past the RAM", {1, kRamSize - 2, marker, 0, 0}, false},
      {"starts past the RAM", {1, kRamSize + 0x40000, marker, 0, 0}, false},
      {"size past the image", {1, 0x40000, marker, 0, 0x100000}, false},
      {"offset past the image", {1, 0x40000, marker, 0x7ffffff0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Kh1ProgramDesc desc;
    desc.extraSegments = {c.segment};
    load(writeKh1Program(desc));
    ASSERT_TRUE(loaded_);
    // The marker reads back as 0xddccbbaa because words are little-endian. A refused segment
    // leaves the word unwritten.
    EXPECT_EQ(word(0x40000) == 0xddccbbaau, c.copied);
    // The program's own segments are still copied, whichever extra segment is refused.
    EXPECT_EQ(word(kh1::kSetupEntry), 0x3c080003u);
  }
}

TEST_F(Kh1DriverTest, LoaderRefusesImageWithoutHeaderAndKeepsAbsentTables) {
  // 51 bytes is one short of a 52-byte ELF32 header, so the loader refuses the image and leaves no
  // memory allocated. It still prints its opening line first.
  std::vector<uint8_t> tiny(51, 0);
  load(tiny);
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(printed_, "Init EE memory...\n");
  EXPECT_FALSE(eeMemory.allocated());

  // A program-header table that lies outside the image is absent: nothing is copied.
  std::vector<uint8_t> image = writeKh1Program();
  // Byte 28 of an ELF32 header is the program-header table offset. Pointing it far outside the
  // image makes the loader treat the table as absent instead of failing.
  uint32_t far = 0x7fffff00;
  std::memcpy(image.data() + 28, &far, 4);
  load(image);
  ASSERT_TRUE(loaded_);
  EXPECT_TRUE(elfHeader.programHeaders.empty());
  EXPECT_EQ(copyProgramToMemory(), 0);
  EXPECT_EQ(word(kh1::kSetupEntry), 0u);
  // The hooks are planted even though no segment was copied.
  EXPECT_EQ(word(0x262150), 0x0000000du);
}

TEST_F(Kh1DriverTest, EngineWithoutProgramIsNotReady) {
  EeMotionEngine engine;
  // An engine given an empty image is not ready. Its set-up then fails, and a frame returns null.
  engine.initialise({});
  EXPECT_FALSE(engine.ready());
  EXPECT_FALSE(engine.setupMotion({}));
  EXPECT_EQ(engine.runFrame(1.0f), nullptr);
}

// Hook numbers, each called the way the BREAK handler calls it.
TEST_F(Kh1DriverTest, HookResults) {
  // Three separate 256-byte areas, so a hook that writes past its operand cannot corrupt another
  // argument.
  constexpr uint32_t A0 = 0x40000, A1 = 0x40100, A2 = 0x40200;
  const float inf = INFINITY;
  struct Case {
    const char* what;
    void (*hook)();
    std::vector<float> at0, at1, at2;
    float f12;
    std::vector<float> expect0;  // at a0 after the call
    std::vector<float> expect1;  // at a1 after the call, when given
    float expectF0;              // NaN: f0 not checked
  } cases[] = {
      {"vec3 divide keeps w", hookVec3DivScalar, {0, 0, 0, 0}, {2, 4, 6, 7}, {}, 2, {1, 2, 3, 7}, {}, NAN},
      {"vec4 divide", hookVec4DivScalar, {0, 0, 0, 0}, {2, 4, 6, 7}, {}, 2, {1, 2, 3, 3.5f}, {}, NAN},
      {"vec4 divide by zero",
       hookVec4DivScalar,
       {0, 0, 0, 0},
       {1, -1, 2, 3},
       {},
       0,
       {inf, -inf, inf, inf},
       {},
       NAN},
      {"dot3 adds y + x first",
       hookDot3,
       {1, 1e8f, -1e8f, 5},
       {1, 1, 1, 9},
       {},
       0,
       {1, 1e8f, -1e8f, 5},
       {},
       0.0f},
      {"dot3", hookDot3, {1, 2, 3, 100}, {4, 5, 6, 100}, {}, 0, {1, 2, 3, 100}, {}, 32.0f},
      {"normalize keeps w", hookNormalize3, {3, 4, 0, 9}, {}, {}, 0, {0.6f, 0.8f, 0, 9}, {}, 5.0f},
      {"copy matrix",
       hookCopyMatrix,
       std::vector<float>(16, 0),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {},
       0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {},
       NAN},
      {"transpose",
       hookTransposeMatrix,
       std::vector<float>(16, 0),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {},
       0,
       {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16},
       {},
       NAN},
      {"row vector times matrix",
       hookVecMulMatrix,
       {0, 0, 0, 0},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {1, 0, 2, 1},
       0,
       {32, 36, 40, 44},
       {},
       NAN},
      {"invert scaled rotation with translation",
       hookInvertMatrix,
       {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1},
       std::vector<float>(16, 0),
       {},
       0,
       {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1},
       {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -1, -2, -3, 1},
       NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putFloats(A0, c.at0);
    putFloats(A1, c.at1);
    putFloats(A2, c.at2);
    setGpr(4, A0);
    setGpr(5, A1);
    setGpr(6, A2);
    setF(12, c.f12);
    // f0 is preset to a value no case expects, so a hook that should write f0 but does not is
    // caught.
    setF(0, -123.0f);
    c.hook();
    EXPECT_THAT(floatsAt(A0, static_cast<int>(c.expect0.size())), ElementsAreArray(c.expect0));
    if (!c.expect1.empty()) {
      EXPECT_THAT(floatsAt(A1, static_cast<int>(c.expect1.size())), ElementsAreArray(c.expect1));
    }
    // NaN marks "f0 not checked". It needs isnan, because NaN compares unequal to itself.
    if (!std::isnan(c.expectF0)) {
      EXPECT_EQ(asFloat(eeState.fpr[0]), c.expectF0);
    }
  }
}

TEST_F(Kh1DriverTest, NormalizeOfZeroGivesNaNsAndTransposeInPlace) {
  // A zero-length vector divides 0 by 0, so x, y and z become NaN while w is kept and f0 gets the
  // length 0.
  putFloats(0x40000, {0, 0, 0, 2});
  setGpr(4, 0x40000);
  hookNormalize3();
  std::vector<float> v = floatsAt(0x40000, 4);
  EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]) && std::isnan(v[2]));
  EXPECT_EQ(v[3], 2.0f);
  EXPECT_EQ(asFloat(eeState.fpr[0]), 0.0f);

  float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The source and destination are the same array, so the transpose must read every element before
  // overwriting it.
  matrixTransposeCopy(m, m);
  EXPECT_THAT(m, ElementsAreArray({1.f, 5.f, 9.f, 13.f, 2.f, 6.f, 10.f, 14.f, 3.f, 7.f, 11.f, 15.f, 4.f, 8.f,
                                   12.f, 16.f}));
}

TEST_F(Kh1DriverTest, VecMulMatrixRoundsOnce) {
  // 1 + 2^-24 + 2^-24: rounding after each addition loses both halves, once at the end keeps them.
  float v[4] = {1, 1, 1, 0};
  float m[16] = {1, 0, 0, 0, 0x1p-24f, 0, 0, 0, 0x1p-24f, 0, 0, 0, 0, 0, 0, 0};
  float out[4];
  vec4MulMatrix(v, m, out);
  EXPECT_EQ(out[0], 1.0f + 0x1p-23f);
}

TEST_F(Kh1DriverTest, BreakCallsHookAndReturnsToRa) {
  // A BREAK executed at a hook address runs that hook and jumps to ra (0x1234). Hook 0 takes the
  // dot product of (1, 2, 3) at a0 and (4, 5, 6) at a1, which is 32. Hook 7 inverts the scaled
  // matrix into 0x40040, whose word 48 is the translation x, -1.
  for (uint32_t n : {0u, 7u}) {
    SCOPED_TRACE(n);
    putFloats(0x40000, {1, 2, 3, 0, 4, 5, 6, 0});
    setGpr(4, 0x40000);
    setGpr(5, 0x40010);
    setGpr(31, 0x1234);
    putFloats(0x40020, std::vector<float>(16, 0));
    if (n == 7) {
      putFloats(0x40000, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1});
      setGpr(5, 0x40040);
    }
    eeState.pc = kh1::kHookAddresses[n];
    executeInstruction();
    EXPECT_EQ(eeState.pc, 0x1234u);
    if (n == 0) {
      EXPECT_EQ(asFloat(eeState.fpr[0]), 32.0f);
    } else {
      EXPECT_EQ(floatAt(0x40040 + 48), -1.0f);
    }
  }
}

TEST_F(Kh1DriverTest, BreakCodeAtOrAboveHookCountNeverReachesTable) {
  // Only codes 0 to 7 have table entries, so code 8 ends emulation with the unknown-code message.
  place(0x1000, {(8u << 6) | 0x0d});
  EXPECT_EE_EXIT(executeInstruction(), "Unknown BREAK code 8!\n");
}

TEST_F(Kh1DriverTest, SetupLaysOutMemoryRegistersAndRewrites) {
  setModelCopy(0x200, 0x100);
  std::vector<uint8_t> motion(0x40);
  for (size_t i = 0; i < motion.size(); ++i) motion[i] = static_cast<uint8_t>(i);
  uint32_t motionWord;
  std::memcpy(&motionWord, motion.data() + 0x14, 4);
  // The work area is preset to all ones, so the zeroing by the set-up routine is visible.
  writeWord(0x60000 + 0x100, 0xffffffff);  // a work area the set-up zeroes
  uint64_t steps = eeState.stepCounter;
  // A nonzero time shows that the set-up resets eeTime to 0. The unchanged step counter shows that
  // the set-up run does not advance it.
  eeTime = 7.0f;

  ASSERT_TRUE(runKh1AnimationSetup(motion.data(), static_cast<int32_t>(motion.size())));
  EXPECT_EQ(eeTime, 0.0f);
  EXPECT_EQ(eeState.stepCounter, steps);
  // What the routine saw: a0, a1, a2, sp, the relocated model word and the relocated motion word.
  EXPECT_EQ(word(kKh1ProgramWitness + 0), 0x590080u);
  EXPECT_EQ(word(kKh1ProgramWitness + 4), 0x56e030u);
  EXPECT_EQ(word(kKh1ProgramWitness + 8), 0x100000u);
  EXPECT_EQ(word(kKh1ProgramWitness + 12), 0x10000u);
  EXPECT_EQ(word(kKh1ProgramWitness + 16), 0x1000u + 0x5900c0u);
  // The motion word is relocated by the a2 value, 0x100000, and the relocated word is also stored
  // back into the motion at kh1::kMotion.
  EXPECT_EQ(word(kKh1ProgramWitness + 20), motionWord + 0x100000u);
  EXPECT_EQ(word(kh1::kMotion + 0x14), motionWord + 0x100000u);
  // Neither skipped store ran; the routine reached its end.
  EXPECT_EQ(word(kKh1ProgramWitness + 24), 0u);
  EXPECT_EQ(word(kKh1ProgramWitness + 28), 0u);
  EXPECT_EQ(word(kKh1ProgramWitness + 32), 1u);
  EXPECT_EQ(eeState.pc, kh1::kSetupStop);

  EXPECT_EQ(word(0x20100), 0x5900c0u);
  EXPECT_EQ(word(0x56e030), 0x20100u);
  EXPECT_EQ(word(0x56e030 + 0x150), 0x50000u);
  EXPECT_EQ(word(0x56e030 + 0x154), 0x60000u);
  EXPECT_EQ(word(0x56e030 + 0x158), 0x80000u);
  EXPECT_EQ(word(0x56e030 + 0x4), 0u);
  EXPECT_EQ(word(0x60000 + 0x100), 0u);
  for (uint32_t at : {0x56f860u, 0x56f864u, 0x56f868u}) EXPECT_EQ(floatAt(at), 1.0f);
  // The set-up builds diag(1, -1, -1, 1). Elements 4 to 11 are negated, so the zeros among them
  // are negative zeros, while element 12 stays positive zero.
  std::vector<float> flip = floatsAt(0x20000, 16);
  EXPECT_THAT(flip, ElementsAreArray(
                        {1.f, 0.f, 0.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 1.f}));
  for (int i = 4; i < 12; ++i) EXPECT_TRUE(std::signbit(flip[static_cast<size_t>(i)])) << i;
  EXPECT_FALSE(std::signbit(flip[12]));
  // The model copy: kh1ModelCopySize bytes, the rest of the copy not written.
  EXPECT_EQ(fetchByte(kh1::kModelCopy + 0x10), kh1ModelCopy[0x10]);
  // With a copy size of 0x100 the copy stops before offset 0x100, and that byte keeps its zero.
  EXPECT_EQ(fetchByte(kh1::kModelCopy + 0x100), 0);
}

TEST_F(Kh1DriverTest, SetupClampsModelCopyAndMotionToSourceAndRoom) {
  // A copy size beyond the copy takes only the copy.
  setModelCopy(0x100, 0x7fffffff);
  writeWord(kh1::kModelCopy + 0x100, 0x55555555);
  // A motion this long covers the routines too (with no-operations), so the run is cut short.
  std::vector<uint8_t> motion(kh1::kMotionRoom + 0x1000, 0);
  motion[kh1::kMotionRoom - 1] = 0x11;
  // A bound of 10 stops the overwritten routine quickly. Its message is captured so it does not
  // reach the test output.
  setKh1StepBound(10);
  {
    StdoutCapture out;
    EXPECT_FALSE(runKh1AnimationSetup(motion.data(), static_cast<int32_t>(motion.size())));
  }
  EXPECT_EQ(word(kh1::kModelCopy + 0x100), 0x55555555u);
  // The motion stops where the model copy begins.
  EXPECT_EQ(fetchByte(kh1::kModelCopy - 1), 0x11);
  EXPECT_EQ(fetchByte(kh1::kModelCopy), kh1ModelCopy[0]);

  // A negative size copies nothing.
  load(writeKh1Program());
  setKh1StepBound(kDefaultKh1StepBound);
  setModelCopy(0x100, -5);
  writeWord(kh1::kModelCopy + 0x10, 0x66666666);
  // A null motion of length 0 is accepted, and the negative copy size leaves the preset word
  // untouched.
  ASSERT_TRUE(runKh1AnimationSetup(nullptr, 0));
  EXPECT_EQ(word(kh1::kModelCopy + 0x10), 0x66666666u);
}

TEST_F(Kh1DriverTest, FrameSetsRegistersSkipsAndCopiesBoneMatrices) {
  ASSERT_TRUE(runKh1AnimationSetup(nullptr, 0));
  // Bone 5 is preset to 99, so the frame's copy of its zero matrix is visible.
  Kh1BoneMatrices[5].m[0] = 99.0f;
  eeTime = 2.5f;
  ASSERT_TRUE(runKh1AnimationFrame());
  EXPECT_EQ(word(kKh1ProgramWitness + 0x40), 0x20000u);
  EXPECT_EQ(word(kKh1ProgramWitness + 0x44), 0x56e030u);
  EXPECT_EQ(word(kKh1ProgramWitness + 0x48), 0x100000u);
  EXPECT_EQ(word(kKh1ProgramWitness + 0x4c), 0x10000u);
  // The frame routine received eeTime, 2.5, as a float. The same value appears as bone 0's element
  // 12.
  EXPECT_EQ(floatAt(kKh1ProgramWitness + 0x50), 2.5f);
  EXPECT_EQ(word(kKh1ProgramWitness + 0x54), 0u);  // 0x164e20 never ran
  EXPECT_EQ(eeState.pc, kh1::kFrameStop);

  EXPECT_THAT(matrixOf(Kh1BoneMatrices[0]), ElementsAreArray({2.f, 0.f, 0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 2.f,
                                                              4.f, 6.f, 8.f, 2.5f, 4.f, 6.f, 1.f}));
  EXPECT_THAT(matrixOf(Kh1BoneMatrices[1]), ElementsAreArray({2.f, 0.f, 0.f, 2.f, 0.f, 2.f, 0.f, 4.f, 0.f,
                                                              0.f, 2.f, 6.f, 0.f, 0.f, 0.f, 1.f}));
  EXPECT_THAT(matrixOf(Kh1BoneMatrices[2]), ElementsAreArray({0.5f, 0.f, 0.f, 0.f, 0.f, 0.5f, 0.f, 0.f, 0.f,
                                                              0.f, 0.5f, 0.f, -1.f, -2.f, -3.f, 1.f}));
  EXPECT_THAT(matrixOf(Kh1BoneMatrices[5]), ::testing::Each(0.0f));
}

TEST_F(Kh1DriverTest, FrameAdvancesStepCounterOncePerStep) {
  // Loads a program whose frame routine loops the given number of turns, runs its set-up, and
  // counts the steps of one frame. Subtracting the count for zero turns removes the fixed cost: 10
  // turns give 6 + 70 + 1 = 77 steps, and 1 turn gives 14.
  auto stepsOfFrame = [&](uint32_t loops) {
    Kh1ProgramDesc desc;
    desc.loopCount = loops;
    load(writeKh1Program(desc));
    EXPECT_TRUE(runKh1AnimationSetup(nullptr, 0));
    uint64_t before = eeState.stepCounter;
    EXPECT_TRUE(runKh1AnimationFrame());
    return eeState.stepCounter - before;
  };
  uint64_t none = stepsOfFrame(0);
  // Six loads of loop registers, seven steps a turn (a taken branch runs its delay slot within its
  // step, a hook call is the JAL and the BREAK) and the delay slot after the last turn.
  EXPECT_EQ(stepsOfFrame(10) - none, 6u + 7u * 10u + 1u);
  EXPECT_EQ(stepsOfFrame(1) - none, 6u + 7u + 1u);
}

// A routine that spins on a branch, or on calls of a long micro program whose pairs count as
// steps, is stopped at the bound, whichever routine it is.
TEST_F(Kh1DriverTest, StepBoundStopsRunWithOneLineAndMatricesUnchanged) {
  constexpr uint64_t kBound = 1000;
  constexpr uint32_t kTurns = 100;
  struct Case {
    bool setupSpins;
    uint32_t microSpinTurns;
    const char* line;
  } cases[] = {{true, 0, "Motion set-up routine stopped: no end within 1000 steps\n"},
               {false, 0, "Motion frame routine stopped: no end within 1000 steps\n"},
               {true, kTurns, "Motion set-up routine stopped: no end within 1000 steps\n"},
               {false, kTurns, "Motion frame routine stopped: no end within 1000 steps\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SCOPED_TRACE(c.microSpinTurns);
    Kh1ProgramDesc desc;
    desc.setupNeverStops = c.setupSpins;
    desc.frameNeverStops = !c.setupSpins;
    desc.microSpinTurns = c.microSpinTurns;
    load(writeKh1Program(desc));
    setKh1StepBound(kBound);
    // Identity bones show that a stopped frame copies no matrices back.
    for (Matrix4& m : Kh1BoneMatrices) m = gIdentityMatrix;
    StdoutCapture out;
    // When the set-up spins, && skips the frame, so exactly one message line is printed in every
    // case.
    bool finished = runKh1AnimationSetup(nullptr, 0) && runKh1AnimationFrame();
    EXPECT_FALSE(finished);
    EXPECT_EQ(out.text(), c.line);
    EXPECT_THAT(matrixOf(Kh1BoneMatrices[0]), ElementsAreArray(gIdentityMatrix.m));
    if (c.microSpinTurns) {
      // A turn is four steps, one of them the call and its pairs. The run stops right after the
      // call that passes the bound, before that call is counted.
      const uint64_t perTurn = 4 + kh1ProgramMicroSpinPairs(c.microSpinTurns);
      // The witness counts finished turns. Since the call that crosses the bound is not counted,
      // the result is the floor of the bound over the steps per turn.
      EXPECT_EQ(word(kKh1ProgramWitness + 0x60), kBound / perTurn);
    }
  }
}

}  // namespace
