#pragma once
// Kingdom Hearts ".mset" motions: one "generic" group of EeAnimations, each running the game's own
// motion routines through the motion engine.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/scene.h"

// A piece of the file: its offset and byte count.
struct MsetPiece {
  size_t offset = 0;
  size_t size = 0;
};

class EeAnimation : public Animation {
 public:
  // `file` keeps the .mset buffer alive as long as a motion points into it.
  EeAnimation(std::shared_ptr<const Array<uint8_t>> file, const uint8_t* data, int32_t length);
  void apply(InstancePose& instance) override;
  float duration() override { return 1000000.0f; }
  void reset(InstancePose& instance) override;
  // The game's own routines pose the model.
  bool needsMotionEngine() const override { return true; }
  const char* stoppedRoutine() const override { return stoppedRoutine_; }

  const uint8_t* motionData = nullptr;
  int32_t motionLength = 0;

 private:
  std::shared_ptr<const Array<uint8_t>> file_;
  // The routine the engine stopped at its step bound: such a motion would only run into the bound
  // again, for seconds on every paint, so it stays stopped until a reset starts it afresh.
  const char* stoppedRoutine_ = nullptr;
};

struct EeMotionList {
  std::vector<std::unique_ptr<EeAnimation>> motions;
};

// The pieces of the file, or none when its count or offsets do not fit in it (or, given a budget, the
// budget cannot hold them).
std::optional<std::vector<MsetPiece>> parseMsetTable(std::span<const uint8_t> file,
                                                     DecodeBudget* budget = nullptr);
// Appends one motion per table entry of piece 0. False when the motion block or its table lies
// outside the file, the table has no closing -1 or, given a budget, the budget cannot hold the
// motions; a motion's length is kept within the file.
bool parseMsetMotions(EeMotionList& list, const std::shared_ptr<const Array<uint8_t>>& file, MsetPiece piece0,
                      DecodeBudget* budget = nullptr);
void makeKh1AnimationGroup(Scene& scene, EeMotionList& list);
// Reads the whole file and adds the "generic" group; false (the Scene unchanged) when the file
// does not open, is malformed or passes the load's `budget`, which is charged the file. Without a
// budget, the motions draw on a budget of the format's limit.
bool loadKh1Mset(const char* path, Scene& scene, DecodeBudget* budget = nullptr);
// The same over a file already in memory, of which the motions keep a copy.
bool loadKh1Mset(std::span<const uint8_t> bytes, Scene& scene, DecodeBudget* budget = nullptr);
