/*
 * Loads an ELF game image into emulated EE memory, hooks eight game routines, and drives the
 * game's motion set-up and per-frame routines through the interpreter to get bone matrices.
 * initEeMemory reads the ELF header and program headers, copies the loadable segments into RAM,
 * preloads VU0 data and micro memory from the loaded image, and writes a BREAK word at each hook
 * address whose code indexes eeState.kh1HookTable. runKh1AnimationSetup must run next: it lays out
 * the flip matrix, set-up record, work areas, model copy and motion in emulated memory, turns
 * their internal offsets into addresses and runs the set-up routine to its stop address.
 * runKh1AnimationFrame reuses that layout, passes eeTime in FPR 12 and copies the bone matrices
 * out of a work area. EeMotionEngine puts these calls behind a ready flag.
 */
#include "eemu/kh1_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "eemu/ee_console.h"
#include "eemu/ee_interpreter.h"
#include "eemu/ee_memory.h"
#include "eemu/ee_state.h"
#include "formats/kh1/kh1_model.h"

// A view of the caller's program bytes, not a copy; readElfHeaders and copyProgramToMemory read
// through it during initEeMemory.
std::span<const uint8_t> elfImage;
ElfHeaderCopy elfHeader;
// Filled only by a frame run that reached its stop address; runFrame hands out a pointer to this
// array, so the next frame overwrites what the caller holds.
Matrix4 Kh1BoneMatrices[kKh1BoneMatrixCount];
// Zeroed by each set-up, set by runFrame, and passed to the frame routine in FPR 12.
float eeTime = 0.0f;

namespace {

// Each run copies this into a local before it starts, so a change during a run takes effect only
// at the next run.
uint64_t gStepBound = kDefaultKh1StepBound;
// What the frame routine leaves at kh1::kFrameExtra; nothing reads it.
uint8_t gFrameExtra[kh1::kFrameExtraSize];

// Takes the low 32 bits of the register's lower 64; the hooks read their guest addresses from
// registers 4 to 6 this way.
uint32_t argument(int r) {
  return static_cast<uint32_t>(eeState.gpr[r].lower);
}
// The low 64 bits take the value; the upper 64 stay as they are.
void setArgument(int r, uint32_t value) {
  eeState.gpr[r].lower = value;
}

// The float is the first 4 bytes of the FPR slot, moved by memcpy as a bit pattern.
float fpr(int r) {
  float v;
  std::memcpy(&v, &eeState.fpr[r], 4);
  return v;
}
void setFpr(int r, float v) {
  std::memcpy(&eeState.fpr[r], &v, 4);
}

// Vectors and matrices move through the wrapping accessors so no hook reaches past a block.
void readFloats(uint32_t address, float* out, uint32_t n) {
  // n counts floats, so 4 moves one vector (16 bytes) and 16 moves one matrix (64 bytes).
  readTranslated(address, out, n * 4);
}
void writeFloats(uint32_t address, const float* in, uint32_t n) {
  writeTranslated(address, in, n * 4);
}

uint16_t header16(int at) {
  uint16_t v;
  std::memcpy(&v, elfHeader.header + at, 2);
  return v;
}
uint32_t header32(int at) {
  uint32_t v;
  std::memcpy(&v, elfHeader.header + at, 4);
  return v;
}

// A table of entrySize x count bytes at `offset`, copied when it lies inside the image.
void copyTable(Array<uint8_t>& table, uint32_t offset, uint16_t entrySize, uint16_t count) {
  // Entry size and count are read as signed 16-bit values; for example 32 x 3 gives 96 bytes. A
  // product of zero or less leaves the table empty, and the end test is written as size > image
  // size - offset so it cannot wrap.
  int64_t size = static_cast<int64_t>(static_cast<int16_t>(entrySize)) * static_cast<int16_t>(count);
  table.clear();
  if (size <= 0 || offset > elfImage.size() || static_cast<uint64_t>(size) > elfImage.size() - offset) return;
  table.reset(static_cast<int32_t>(size));
  std::memcpy(table.data(), elfImage.data() + offset, static_cast<size_t>(size));
}

// Adds `delta` to the word at `address`.
void relocate(uint32_t address, uint32_t delta) {
  // Turns a stored offset into an absolute address, wrapping modulo 2^32; fetchWord and writeWord
  // go through the emulated memory map.
  writeWord(address, fetchWord(address) + delta);
}

void zeroMemory(uint32_t address, uint32_t n) {
  // The static zero block is kWorkAreaSize bytes long, so n must not exceed it; callers pass
  // kSetupRecordSize (348) or kWorkAreaSize.
  static const uint8_t kZeros[kh1::kWorkAreaSize] = {};
  writeTranslated(address, kZeros, n);
}

float singleLength(float x, float y, float z) {
  // The squares are summed in double and rounded to float before the root, which is rounded to
  // float again, so the result is a single-precision length.
  double sum = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
  return static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(sum))));
}

void boundReached(const char* routine, uint64_t steps) {
  eePrint("Motion %s routine stopped: no end within %llu steps\n", routine,
          static_cast<unsigned long long>(steps));
  // The run held the view for seconds: the line is seen at once, wherever the output goes.
  std::fflush(stdout);
}

}  // namespace

void setKh1StepBound(uint64_t steps) {
  gStepBound = steps;
}
uint64_t kh1StepBound() {
  return gStepBound;
}

bool readElfHeaders() {
  // Reset first, so a failed read leaves empty tables and a zero count.
  elfHeader = ElfHeaderCopy{};
  // An image shorter than the 52-byte ELF32 header is refused.
  if (elfImage.size() < sizeof elfHeader.header) return false;
  std::memcpy(elfHeader.header, elfImage.data(), sizeof elfHeader.header);
  // Offsets 28, 42 and 44 are the ELF32 e_phoff, e_phentsize and e_phnum fields; 32, 46 and 48 are
  // the matching section-header fields.
  copyTable(elfHeader.programHeaders, header32(28), header16(42), header16(44));
  copyTable(elfHeader.sectionHeaders, header32(32), header16(46), header16(48));
  // The count is kept even when the table copy was refused; copyProgramToMemory stops at the end
  // of the copied table.
  elfHeader.programHeaderCount = static_cast<int16_t>(header16(44));
  return true;
}

int copyProgramToMemory() {
  int copied = 0;
  const Array<uint8_t>& table = elfHeader.programHeaders;
  for (int32_t i = 0; i < elfHeader.programHeaderCount; ++i) {
    size_t at = static_cast<size_t>(i) * 32;
    // A count larger than the copied table ends the loop at the table's last whole 32-byte entry.
    if (at + 32 > table.size()) break;
    uint32_t entry[8];
    std::memcpy(entry, table.data() + at, sizeof entry);
    // Words 0, 1, 3 and 4 are p_type, p_offset, p_paddr and p_filesz; only type 1 (PT_LOAD) is
    // copied, and only its file bytes.
    if (entry[0] != 1) continue;
    uint64_t offset = entry[1], physical = entry[3], fileSize = entry[4];
    // The sums are 64-bit so a large offset cannot wrap; for example offset 0x1000 with size 0x200
    // in an image of 0x1100 bytes is skipped.
    if (offset + fileSize > elfImage.size() || physical + fileSize > kRamSize) continue;
    std::memcpy(eeMemory.ram.data() + physical, elfImage.data() + offset, fileSize);
    ++copied;
  }
  return copied;
}

bool initEeMemory(std::span<const uint8_t> program) {
  eePrint("Init EE memory...\n");
  std::fflush(stdout);
  // The previous image and memory are dropped first, so a failed call leaves no memory and an
  // empty elfImage.
  releaseEeMemory();
  elfImage = program;
  if (!readElfHeaders()) {
    elfImage = {};
    return false;
  }
  eeMemory.allocate();
  copyProgramToMemory();
  // The VU0 memories are read from the loaded program, so this has to come after the segment copy.
  readTranslated(kh1::kVu0DataSource, eeState.vu0.vu0DataMemory, kh1::kVu0DataBytes);
  readTranslated(kh1::kVu0MicroSource, eeState.vu0.vu0MicroMemory, kh1::kVu0MicroBytes);

  // The order follows kh1::kHookAddresses, so hook i gets BREAK code i.
  static void (*const kCallbacks[kh1::kHookCount])() = {
      hookDot3,          hookCopyMatrix,    hookNormalize3,   hookTransposeMatrix,
      hookVec4DivScalar, hookVec3DivScalar, hookVecMulMatrix, hookInvertMatrix};
  eeState.kh1HookCount = 0;
  for (int i = 0; i < kh1::kHookCount; ++i) {
    uint32_t n = eeState.kh1HookCount;
    // A BREAK word: opcode 0, function 0x0d, code in bits 6 and up; hook 2 gives (2 << 6) | 0x0d =
    // 0x8d. The BREAK handler calls the callback and then jumps to register 31, so the hook stands
    // in for the whole routine.
    writeWord(kh1::kHookAddresses[i], (n << 6) | 0x0d);
    eeState.kh1HookTable[n] = {kh1::kHookAddresses[i], 0, kCallbacks[i]};
    eeState.kh1HookCount = n + 1;
  }
  return true;
}

void releaseEeMemory() {
  eeMemory.release();
  elfImage = {};
  elfHeader = ElfHeaderCopy{};
}

bool runKh1AnimationSetup(const uint8_t* data, int32_t length) {
  eeTime = 0.0f;
  Matrix4 flip = gIdentityMatrix;
  // Flat entries 4 to 11 are negated: entries 5 and 10 become -1 and the zeros among them become
  // negative zero.
  for (int i = 4; i < 12; ++i) flip.m[i] = -flip.m[i];
  writeTranslated(kh1::kFlipMatrix, flip.m, sizeof flip.m);

  // Word 0 of the record holds a pointer word's address, and words 0x150, 0x154 and 0x158 hold the
  // three work areas' addresses.
  zeroMemory(kh1::kSetupRecord, kh1::kSetupRecordSize);
  writeWord(kh1::kSetupRecord + 0, kh1::kModelPointerWord);
  writeWord(kh1::kSetupRecord + 0x150, 0x50000);
  writeWord(kh1::kSetupRecord + 0x154, 0x60000);
  writeWord(kh1::kSetupRecord + 0x158, 0x80000);
  zeroMemory(0x50000, kh1::kWorkAreaSize);
  // These two areas are found through the words just stored; the frame run later reads bones from
  // the one at 0x154.
  zeroMemory(fetchWord(kh1::kSetupRecord + 0x154), kh1::kWorkAreaSize);
  zeroMemory(fetchWord(kh1::kSetupRecord + 0x158), kh1::kWorkAreaSize);
  // The word at kModelPointerWord is made to point at the bone block.
  writeWord(fetchWord(kh1::kSetupRecord + 0), kh1::kBoneBlock);

  // Clamped by the size to copy, by the array's count and by the room up to 0x2000000.
  int64_t modelBytes = kh1ModelCopySize;
  if (modelBytes > kh1ModelCopy.count()) modelBytes = kh1ModelCopy.count();
  if (modelBytes > kh1::kModelCopyRoom) modelBytes = kh1::kModelCopyRoom;
  if (modelBytes > 0)
    writeTranslated(kh1::kModelCopy, kh1ModelCopy.data(), static_cast<uint32_t>(modelBytes));
  relocate(kh1::kModelCopy + 0xc4, kh1::kBoneBlock);
  relocate(kh1::kModelCopy + 0xc8, kh1::kBoneBlock);
  // kBoneBlock - 0x40 is kModelCopy + 0x80, which is kModelSection.
  relocate(kh1::kModelCopy + 0xa0, kh1::kBoneBlock - 0x40);

  // A negative length or null data copies nothing; the relocations below still run.
  uint32_t motionBytes = length < 0 || data == nullptr ? 0 : static_cast<uint32_t>(length);
  if (motionBytes > kh1::kMotionRoom) motionBytes = kh1::kMotionRoom;
  if (motionBytes > 0) writeTranslated(kh1::kMotion, data, motionBytes);
  // Six header words of the motion are offsets from its start and become addresses by adding
  // kMotion.
  for (uint32_t at : {0x14u, 0x1cu, 0x24u, 0x28u, 0x30u, 0x38u}) relocate(kh1::kMotion + at, kh1::kMotion);

  const float one = 1.0f;
  // Writes 1.0f at kOnes, kOnes + 4 and kOnes + 8.
  for (uint32_t i = 0; i < 3; ++i) writeFloats(kh1::kOnes + 4 * i, &one, 1);

  // Register 4 gets the model section, 5 the set-up record, 6 the motion, and 29 the stack
  // pointer.
  setArgument(4, kh1::kModelSection);
  setArgument(5, kh1::kSetupRecord);
  setArgument(6, kh1::kMotion);
  setArgument(29, kh1::kStackPointer);
  eeState.pc = kh1::kSetupEntry;
  const uint64_t bound = gStepBound;
  eeState.microPairs = 0;
  for (uint64_t steps = 0;; ++steps) {
    // Micro pairs count against the same bound; with the default 200,000,000, one VCALLMS that
    // runs 1,000,000 pairs uses that much of it.
    if (steps + eeState.microPairs >= bound) {
      boundReached("set-up", bound);
      return false;
    }
    // Register 0 is reset before each instruction, whatever the previous one wrote into it.
    eeState.gpr[0].lower = 0;
    // Redirected before they run: A skips 0x30 bytes (12 instructions), B skips 8 bytes (2
    // instructions).
    if (eeState.pc == kh1::kSetupSkipA)
      eeState.pc = kh1::kSetupSkipATo;
    else if (eeState.pc == kh1::kSetupSkipB)
      eeState.pc = kh1::kSetupSkipBTo;
    executeInstruction();
    // The stop test comes after each step, so the instruction at kSetupStop itself never runs.
    if (eeState.pc == kh1::kSetupStop) return true;
  }
}

bool runKh1AnimationFrame() {
  // The frame run reuses the set-up's layout; register 4 now carries the flip matrix instead of
  // the model section.
  setArgument(4, kh1::kFlipMatrix);
  setArgument(5, kh1::kSetupRecord);
  setArgument(6, kh1::kMotion);
  setFpr(12, eeTime);
  setArgument(29, kh1::kStackPointer);
  eeState.pc = kh1::kFrameEntry;
  // The counter is kept in a register and stored before each step, where the routine may read it.
  const uint64_t bound = gStepBound;
  eeState.microPairs = 0;
  // The step counter carries on from earlier runs.
  uint64_t counter = eeState.stepCounter;
  for (uint64_t steps = 0;; ++steps) {
    if (steps + eeState.microPairs >= bound) {
      boundReached("frame", bound);
      return false;
    }
    eeState.stepCounter = ++counter;
    eeState.gpr[0].lower = 0;
    executeInstruction();
    uint32_t pc = eeState.pc;
    // The stop test comes before the skip; the skip jumps over one instruction (4 bytes) on the
    // next step.
    if (pc == kh1::kFrameStop) break;
    if (pc == kh1::kFrameSkip) eeState.pc = kh1::kFrameSkipTo;
  }
  readTranslated(kh1::kFrameExtra, gFrameExtra, sizeof gFrameExtra);
  // The bone area is the one whose address is in set-up word 0x154, which the set-up stored as
  // 0x60000.
  readTranslated(fetchWord(kh1::kSetupRecord + 0x154), Kh1BoneMatrices, sizeof Kh1BoneMatrices);
  return true;
}

// A row vector times a matrix stored row by row: out[j] = sum over i of v[i] * m[4i + j], summed
// in long double and rounded once. The result goes through r, so out may be v or m.
void vec4MulMatrix(const float* v, const float* m, float* out) {
  float r[4];
  for (int j = 0; j < 4; ++j) {
    long double sum = static_cast<long double>(v[0]) * m[j];
    sum += static_cast<long double>(v[1]) * m[4 + j];
    sum += static_cast<long double>(v[2]) * m[8 + j];
    sum += static_cast<long double>(v[3]) * m[12 + j];
    r[j] = static_cast<float>(sum);
  }
  std::memcpy(out, r, sizeof r);
}

// Goes through t, so in and out may be the same array; invertOrthonormal and hookTransposeMatrix
// call it that way.
void matrixTransposeCopy(float* out, const float* in) {
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[4 * c + r] = in[4 * r + c];
  std::memcpy(out, t, sizeof t);
}

// Each of the first three rows is divided by its length, the matrix is transposed, the fourth row
// and column are reset, and row r is divided by l[r] again. For a rotation R with unit rows and
// translation t, this gives R transposed with translation -t R transposed. A zero-length row gives
// IEEE infinities or NaNs.
void invertOrthonormal(const float* in, float* out) {
  float m[16];
  std::memcpy(m, in, sizeof m);
  float l[3];
  for (int r = 0; r < 3; ++r) {
    l[r] = singleLength(m[4 * r], m[4 * r + 1], m[4 * r + 2]);
    for (int c = 0; c < 3; ++c) m[4 * r + c] /= l[r];
  }
  matrixTransposeCopy(m, m);
  m[15] = 1.0f;
  m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[4 * r + c] /= l[r];
  float u[4];
  // in + 12 is the input's fourth row, translation with its w; only the first three results are
  // kept.
  vec4MulMatrix(in + 12, m, u);
  m[12] = -u[0];
  m[13] = -u[1];
  m[14] = -u[2];
  std::memcpy(out, m, sizeof m);
}

// Reads four floats at each of registers 4 and 5 but uses three; the float sum is formed as (y +
// x) + z and returned in FPR 0.
void hookDot3() {
  float a[4], b[4];
  readFloats(argument(4), a, 4);
  readFloats(argument(5), b, 4);
  float x = a[0] * b[0], y = a[1] * b[1], z = a[2] * b[2];
  setFpr(0, (y + x) + z);
}

// Source from register 5, destination from register 4.
void hookCopyMatrix() {
  float m[16];
  readFloats(argument(5), m, 16);
  writeFloats(argument(4), m, 16);
}

// Normalises x, y and z in place at register 4's address, keeps w, and returns the length in FPR
// 0; a zero length gives IEEE infinities or NaNs.
void hookNormalize3() {
  float v[4];
  readFloats(argument(4), v, 4);
  float l = singleLength(v[0], v[1], v[2]);
  for (int i = 0; i < 3; ++i) v[i] /= l;
  writeFloats(argument(4), v, 4);
  setFpr(0, l);
}

void hookTransposeMatrix() {
  float m[16];
  readFloats(argument(5), m, 16);
  matrixTransposeCopy(m, m);
  writeFloats(argument(4), m, 16);
}

// All four fields are divided by FPR 12.
void hookVec4DivScalar() {
  float v[4];
  readFloats(argument(5), v, 4);
  float s = fpr(12);
  for (float& f : v) f /= s;
  writeFloats(argument(4), v, 4);
}

// Only x, y and z are divided; w is written back unchanged.
void hookVec3DivScalar() {
  float v[4];
  readFloats(argument(5), v, 4);
  float s = fpr(12);
  for (int i = 0; i < 3; ++i) v[i] /= s;
  writeFloats(argument(4), v, 4);
}

// Vector from register 6, matrix from register 5, result to register 4.
void hookVecMulMatrix() {
  float v[4], m[16], out[4];
  readFloats(argument(6), v, 4);
  readFloats(argument(5), m, 16);
  vec4MulMatrix(v, m, out);
  writeFloats(argument(4), out, 4);
}

// Unlike the other matrix hooks, the input comes from register 4 and the output goes to register
// 5.
void hookInvertMatrix() {
  float in[16], out[16];
  readFloats(argument(4), in, 16);
  invertOrthonormal(in, out);
  writeFloats(argument(5), out, 16);
}

void EeMotionEngine::initialise(std::span<const uint8_t> gameProgram) {
  // An empty program leaves the engine not ready without touching emulated memory.
  ready_ = !gameProgram.empty() && initEeMemory(gameProgram);
}

void EeMotionEngine::release() {
  releaseEeMemory();
  ready_ = false;
}

bool EeMotionEngine::setupMotion(std::span<const uint8_t> motion) {
  if (!ready_) return false;
  // Capping at kMotionRoom (0x490000) keeps the int32_t cast in range.
  int32_t length = motion.size() > kh1::kMotionRoom ? static_cast<int32_t>(kh1::kMotionRoom)
                                                    : static_cast<int32_t>(motion.size());
  return runKh1AnimationSetup(motion.data(), length);
}

const Matrix4* EeMotionEngine::runFrame(float time) {
  if (!ready_) return nullptr;
  eeTime = time;
  // Null when the engine is not ready or the frame run hit the step bound.
  return runKh1AnimationFrame() ? Kh1BoneMatrices : nullptr;
}

void installEeMotionEngine() {
  // A function-local static: one engine for the process, made on the first call.
  static EeMotionEngine engine;
  installMotionEngine(&engine);
}
