#include "formats/game_program.h"

#include <zlib.h>

#include <cstring>

#include "formats/motion_engine.h"

// Written by the build: the stored stream, or an empty one.
extern const unsigned char kStoredGameProgram[];
extern const size_t kStoredGameProgramSize;

namespace {
// The inflated game program, made on first use: null until the first Kh1Handler is built.
Array<uint8_t>& gameProgramBlock() {
  static Array<uint8_t> block;
  return block;
}
MotionEngine* gMotionEngine = nullptr;
}  // namespace

std::span<const uint8_t> storedGameProgramStream() {
  return {kStoredGameProgram, kStoredGameProgramSize};
}

const Array<uint8_t>& gameProgram() {
  return gameProgramBlock();
}

bool inflateGameProgram() {
  auto stream = storedGameProgramStream();
  if (stream.empty()) return false;
  Array<uint8_t> block(static_cast<int32_t>(kGameProgramSize));
  uLongf size = kGameProgramSize;
  if (uncompress(block.data(), &size, stream.data(), stream.size()) != Z_OK || size != kGameProgramSize)
    return false;
  gameProgramBlock() = std::move(block);
  return true;
}

void freeGameProgram() {
  gameProgramBlock().clear();
}

void installGameProgramImage(std::span<const uint8_t> image) {
  Array<uint8_t>& program = gameProgramBlock();
  program.clear();
  // An Array counts in int32; a larger image would be cut short by the cast and overrun the copy.
  if (image.size() > static_cast<size_t>(INT32_MAX)) return;
  program.reset(static_cast<int32_t>(image.size()));
  if (!image.empty()) std::memcpy(program.data(), image.data(), image.size());
}

void installMotionEngine(MotionEngine* engine) {
  gMotionEngine = engine;
}
MotionEngine* motionEngine() {
  return gMotionEngine;
}
