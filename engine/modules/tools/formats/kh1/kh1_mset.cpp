/*
 * Turns a motion file into one animation group of EeAnimations, each pointing at a slice of the
 * file and posing bones by running that slice through the motion engine. loadKh1Mset copies or
 * reads the file into a shared buffer. addMotions then splits it with parseMsetTable, slices piece
 * 0's motion table with parseMsetMotions, and moves the motions into the Scene last with
 * makeKh1AnimationGroup, so a refused file adds nothing. Each motion holds the shared buffer,
 * which keeps motionData valid. At play time, reset hands the motion to the engine and apply
 * copies the engine's frame matrices into the instance's bones, latching stoppedRoutine_ when a
 * routine fails.
 */
#include "formats/kh1/kh1_mset.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "formats/byte_reader.h"
#include "formats/file_io.h"
#include "formats/kh1/kh1_layout.h"
#include "formats/motion_engine.h"

namespace {
// Marks the end of the motion table in piece 0.
constexpr int32_t kTableEnd = -1;
// The motion table starts this many bytes into the motion block.
constexpr size_t kMotionTableOffset = 64;
}  // namespace

EeAnimation::EeAnimation(std::shared_ptr<const Array<uint8_t>> file, const uint8_t* data, int32_t length)
    : motionData(data), motionLength(length), file_(std::move(file)) {}

namespace {
// A stopped motion leaves the model in the pose it has: the bones it holds are not posed afresh.
void keepPose(InstancePose& instance) {
  instance.poseDirty = false;
}
}  // namespace

void EeAnimation::reset(InstancePose&) {
  time = 0.0f;
  // A reset clears any earlier stop, so a failed motion gets one fresh set-up attempt per reset.
  stoppedRoutine_ = nullptr;
  if (MotionEngine* engine = motionEngine(); engine && engine->ready())
    if (!engine->setupMotion({motionData, static_cast<size_t>(motionLength)})) stoppedRoutine_ = "set-up";
}

void EeAnimation::apply(InstancePose& instance) {
  if (stoppedRoutine_) {
    keepPose(instance);
    return;
  }
  MotionEngine* engine = motionEngine();
  // Without a program the model stays at rest, posed by the instance itself.
  if (!engine || !engine->ready()) return;
  // A null result stops the motion until the next reset, so later frames neither call the engine
  // nor touch the bones.
  const Matrix4* matrices = engine->runFrame(time);
  if (!matrices) {
    stoppedRoutine_ = "frame";
    keepPose(instance);
    return;
  }
  // Only as many bones are posed as both the instance and the engine's matrix count allow.
  int32_t count = instance.bones.count() < kKh1BoneMatrixCount ? instance.bones.count() : kKh1BoneMatrixCount;
  for (int32_t i = 0; i < count; ++i) instance.bones[i].matrix = matrices[i];
  // A fresh pose moves the pending flag from the pose to the skin.
  if (instance.poseDirty) {
    instance.poseDirty = false;
    instance.skinDirty = true;
  }
}

std::optional<std::vector<MsetPiece>> parseMsetTable(std::span<const uint8_t> file, DecodeBudget* budget) {
  ByteReader r(file);
  int32_t n = r.i32();
  // The count is followed by n + 1 offsets, and each piece runs from one offset to the next: n = 2
  // with offsets 12, 40 and 100 gives pieces {12, 28} and {40, 60}.
  if (r.failed() || n < 0 || !r.requireCount(static_cast<uint64_t>(n) + 1, 4)) return std::nullopt;
  if (budget && !budget->take(static_cast<uint64_t>(n), sizeof(MsetPiece))) return std::nullopt;
  std::vector<MsetPiece> pieces(static_cast<size_t>(n));
  int32_t start = r.i32();
  for (MsetPiece& piece : pieces) {
    int32_t end = r.i32();
    // Offsets must not decrease and must lie within the file; an empty piece is allowed.
    if (start < 0 || end < start || static_cast<size_t>(end) > file.size()) return std::nullopt;
    piece = {static_cast<size_t>(start), static_cast<size_t>(end - start)};
    start = end;
  }
  return pieces;
}

bool parseMsetMotions(EeMotionList& list, const std::shared_ptr<const Array<uint8_t>>& file, MsetPiece piece0,
                      DecodeBudget* budget) {
  ByteReader r(file->data(), file->size());
  size_t block = piece0.offset;
  // Piece 0 either begins with the "MMTN" tag and is itself the motion block, or holds at byte 4
  // the block's offset from the piece's start.
  bool named = piece0.size >= 4 && r.inRange(block, 4) && std::memcmp(file->data() + block, "MMTN", 4) == 0;
  if (!named) {
    int32_t at = r.i32At(block + 4);
    if (r.failed() || at < 0) return false;
    block += static_cast<size_t>(at);
  }
  size_t table = block + kMotionTableOffset;
  if (table < block || table > file->size()) return false;

  // The table is checked whole before anything is made for it.
  size_t count = 0;
  for (size_t at = table;; at += 4, ++count) {
    int32_t entry = r.i32At(at);
    if (r.failed()) return false;
    if (entry == kTableEnd) break;
    // Entries are offsets from the table; table ≤ size was checked above, so the subtraction
    // cannot wrap.
    if (entry < 0 || static_cast<size_t>(entry) > file->size() - table) return false;
  }
  // Each motion, its entry, and its places in the list and in the group it joins.
  if (budget &&
      !budget->take(count, sizeof(int32_t) + sizeof(EeAnimation) + 2 * sizeof(std::unique_ptr<EeAnimation>)))
    return false;
  // The count excludes the closing -1; the entries are read again now that all are known to be
  // good.
  std::vector<int32_t> entries(count);
  for (size_t i = 0; i < count; ++i) entries[i] = r.i32At(table + 4 * i);
  list.motions.reserve(list.motions.size() + count);

  size_t first = list.motions.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t start = table + static_cast<size_t>(entries[i]);
    size_t room = file->size() - start;
    // Each motion runs to the next entry's offset, and the last one to the end of the file. With
    // the table at 200 in a 500-byte file and entries 16 and 80, motion 0 starts at 216 with 64
    // bytes and motion 1 starts at 280 with 220.
    int64_t length =
        i + 1 < entries.size() ? int64_t{entries[i + 1]} - entries[i] : static_cast<int64_t>(room);
    // Decreasing entries give an empty motion rather than a refusal.
    if (length < 0) length = 0;
    if (static_cast<uint64_t>(length) > room) length = static_cast<int64_t>(room);
    auto motion = std::make_unique<EeAnimation>(file, file->data() + start, static_cast<int32_t>(length));
    char name[160];
    // Names continue from what the list already holds: with three motions already in it, the first
    // new one is anim0003.
    std::snprintf(name, sizeof name, "anim%04zu", first + i);
    setAnimationName(motion.get(), name);
    list.motions.push_back(std::move(motion));
  }
  return true;
}

void makeKh1AnimationGroup(Scene& scene, EeMotionList& list) {
  // The Scene's groups become this single group, and the list is left empty.
  scene.groups.reset(1);
  AnimationGroup& group = scene.groups[0];
  std::strcpy(group.name, "generic");
  group.animations.reset(static_cast<int32_t>(list.motions.size()));
  for (size_t i = 0; i < list.motions.size(); ++i) group.animations[i] = std::move(list.motions[i]);
  list.motions.clear();
}

namespace {
bool addMotions(std::shared_ptr<const Array<uint8_t>> file, Scene& scene, DecodeBudget& budget) {
  std::optional<std::vector<MsetPiece>> pieces = parseMsetTable({file->data(), file->size()}, &budget);
  // A file with no pieces has no motions and is treated as malformed.
  if (!pieces || pieces->empty()) return false;
  EeMotionList list;
  if (!budget.take(1, sizeof(AnimationGroup)) || !parseMsetMotions(list, file, (*pieces)[0], &budget))
    return false;
  makeKh1AnimationGroup(scene, list);
  return true;
}
}  // namespace

bool loadKh1Mset(std::span<const uint8_t> bytes, Scene& scene, DecodeBudget* budget) {
  DecodeBudget own(kKh1DecodeLimit);
  DecodeBudget& charged = budget ? *budget : own;
  // Array sizes are int32, so a larger file is refused before the copy is charged.
  if (bytes.size() > static_cast<size_t>(INT32_MAX) || !charged.take(bytes.size(), 1)) return false;
  auto file =
      std::make_shared<Array<uint8_t>>(Array<uint8_t>::uninitialised(static_cast<int32_t>(bytes.size())));
  if (!bytes.empty()) std::memcpy(file->data(), bytes.data(), bytes.size());
  return addMotions(std::move(file), scene, charged);
}

bool loadKh1Mset(const char* path, Scene& scene, DecodeBudget* budget) {
  DecodeBudget own(kKh1DecodeLimit);
  DecodeBudget& charged = budget ? *budget : own;
  // The motions point into the file's own block, which the group keeps.
  std::optional<Array<uint8_t>> bytes = readWholeFile(path, kMaxGameFileSize, nullptr, nullptr, &charged);
  return bytes && addMotions(std::make_shared<Array<uint8_t>>(std::move(*bytes)), scene, charged);
}
