#pragma once
// The host glue between the Kingdom Hearts game program and the interpreter: the loader that puts
// the program into emulated memory, the eight hooks that replace small vector routines of the game
// by host code, and the two drivers that run the game's motion set-up and per-frame pose routines.
// Every address here belongs to the one game image the program carries.

#include <cstdint>
#include <span>

#include "formats/array.h"
#include "formats/math.h"
#include "formats/motion_engine.h"

namespace kh1 {
constexpr uint32_t kStackPointer = 0x10000;
constexpr uint32_t kFlipMatrix = 0x20000;
constexpr uint32_t kModelPointerWord = 0x20100;
constexpr uint32_t kSetupRecord = 0x56e030;
constexpr uint32_t kSetupRecordSize = 348;
constexpr uint32_t kWorkAreaSize = 0x10000;
constexpr uint32_t kFrameExtra = 0x56e850;
constexpr uint32_t kFrameExtraSize = 1280;
constexpr uint32_t kOnes = 0x56f860;
constexpr uint32_t kModelCopy = 0x590000;
constexpr uint32_t kModelSection = kModelCopy + 0x80;
constexpr uint32_t kBoneBlock = kModelCopy + 0xc0;
constexpr uint32_t kMotion = 0x100000;
constexpr uint32_t kVu0DataSource = 0x273454;
constexpr uint32_t kVu0DataBytes = 284;
constexpr uint32_t kVu0MicroSource = 0x273578;
constexpr uint32_t kVu0MicroBytes = 920;

constexpr uint32_t kSetupEntry = 0x161378;
constexpr uint32_t kSetupSkipA = 0x160bac;
constexpr uint32_t kSetupSkipATo = 0x160bdc;
constexpr uint32_t kSetupSkipB = 0x160b74;
constexpr uint32_t kSetupSkipBTo = 0x160b7c;
constexpr uint32_t kSetupStop = 0x160d04;
constexpr uint32_t kFrameEntry = 0x1648e8;
constexpr uint32_t kFrameSkip = 0x164e20;
constexpr uint32_t kFrameSkipTo = 0x164e24;
constexpr uint32_t kFrameStop = 0x164ff4;

constexpr int kHookCount = 8;
constexpr uint32_t kHookAddresses[kHookCount] = {0x262150, 0x262378, 0x161f28, 0x2621b8,
                                                 0x262270, 0x262290, 0x2620b8, 0x1618d0};
// The motion bytes end where the model copy begins.
constexpr uint32_t kMotionRoom = kModelCopy - kMotion;
constexpr uint32_t kModelCopyRoom = 0x2000000 - kModelCopy;
}  // namespace kh1

// The ELF header copy and its program-header table; the section-header table is kept and unused.
struct ElfHeaderCopy {
  uint8_t header[52] = {};
  Array<uint8_t> programHeaders;
  Array<uint8_t> sectionHeaders;
  int32_t programHeaderCount = 0;
};

extern std::span<const uint8_t> elfImage;
extern ElfHeaderCopy elfHeader;
extern Matrix4 Kh1BoneMatrices[kKh1BoneMatrixCount];
extern float eeTime;

// Loads `program` into fresh emulated memory, preloads VU0 and plants the hooks. False, with no
// memory made, when the image is too short to hold an ELF header.
bool initEeMemory(std::span<const uint8_t> program);
void releaseEeMemory();
bool readElfHeaders();
// The number of loadable segments copied; a segment outside the image or the RAM is refused.
int copyProgramToMemory();

// A run that does not reach its stop address within this many steps is abandoned. Each micro pair
// that a VCALLMS runs counts as a step, so that a routine of micro calls is stopped as soon as
// one of plain instructions (one VCALLMS may run a million pairs).
constexpr uint64_t kDefaultKh1StepBound = 200'000'000;
void setKh1StepBound(uint64_t steps);
uint64_t kh1StepBound();

// False when the step bound was reached: one line is printed and nothing is copied out.
bool runKh1AnimationSetup(const uint8_t* data, int32_t length);
bool runKh1AnimationFrame();

void hookDot3();
void hookCopyMatrix();
void hookNormalize3();
void hookTransposeMatrix();
void hookVec4DivScalar();
void hookVec3DivScalar();
void hookVecMulMatrix();
void hookInvertMatrix();

void vec4MulMatrix(const float* v, const float* m, float* out);
void matrixTransposeCopy(float* out, const float* in);
void invertOrthonormal(const float* in, float* out);

// The motion engine that quorvane installs at start-up.
class EeMotionEngine : public MotionEngine {
 public:
  void initialise(std::span<const uint8_t> gameProgram) override;
  void release() override;
  bool ready() const override { return ready_; }
  bool setupMotion(std::span<const uint8_t> motion) override;
  const Matrix4* runFrame(float time) override;

 private:
  bool ready_ = false;
};

// Installs the process's one EeMotionEngine behind motionEngine().
void installEeMotionEngine();
