#pragma once
// The narrow door through which Kingdom Hearts motions reach the Emotion Engine. The emulator
// implements it and quorvane installs it at start-up; with none installed, or without a game
// program, motions are listed but a model stays at rest.

#include <cstdint>
#include <span>

#include "formats/math.h"

constexpr int kKh1BoneMatrixCount = 400;

class MotionEngine {
 public:
  virtual ~MotionEngine() = default;
  // Creates the emulated memory and loads the game program into it (empty: no program).
  virtual void initialise(std::span<const uint8_t> gameProgram) = 0;
  // Frees the emulated memory.
  virtual void release() = 0;
  // Whether a game program is loaded, so motions can run.
  virtual bool ready() const = 0;
  // Runs the game's set-up routine over the model file copy and one motion's data. False when no
  // program is loaded or, with one, when the routine was stopped before its end.
  virtual bool setupMotion(std::span<const uint8_t> motion) = 0;
  // Runs the game's per-frame routine at `time`; the 400 bone matrices it leaves, or null when no
  // program is loaded or, with one, when the routine was stopped before its end.
  virtual const Matrix4* runFrame(float time) = 0;
};

void installMotionEngine(MotionEngine* engine);
MotionEngine* motionEngine();
