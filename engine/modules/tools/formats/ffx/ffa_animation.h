#pragma once
// The "%d.ffa" animation members of a Final Fantasy X / X-2 archive: the member header and index,
// the 2-bit channel selectors and the delta-coded value stream, and FfxAnimation, which holds one
// key per frame per channel and poses a model instance by interpolating between keys.

#include <cstdint>
#include <memory>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/ffx/ffm_model.h"
#include "formats/math.h"
#include "formats/scene.h"

struct FfaContext {
  const uint8_t* data = nullptr;  // the member's data; null when the member is missing
  int32_t size = 0;
  int32_t headerPosition = 0;
  int32_t indexOffset = 0;
  int32_t animationCount = 0;
  DecodeBudget* budget = nullptr;  // the archive's, shared by all its members
  size_t origin = 0;               // where the member's data lies in the archive
  ReadError* error = nullptr;      // the archive's, where a refusal is recorded
};

// Reads the member header and checks that the whole index lies in the member. Returns the context,
// or null when the header or the index falls outside. The context draws on the state's budget and
// records refusals in the state's error; its `origin` is kept as the caller set it.
FfaContext* readFfaHeader(const uint8_t* data, int32_t size, FfaContext* context, FfmParseState* state);

// Channel c of a bone (0 to 8): kind c / 3 (rotation, translation, scale), component c % 3.
float convertFfaValue(int32_t channel, float value);

enum FfaSelector : int { kFfaZero = 0, kFfaDefault = 1, kFfaConstant = 2, kFfaKeyed = 3 };

// The channels of one animation in stored order, nine per bone, with their selectors and values.
// Every read is checked against the member; after a failed read the reader stays failed.
class FfaChannelReader {
 public:
  // Opens the animation at index entry `index`; false when its data lies outside the member.
  bool open(const FfaContext& context, int32_t index);
  int32_t frameCount() const { return frameCount_; }
  int32_t boneCount() const { return boneCount_; }
  bool ok() const { return member_.ok(); }
  ReadError readError() const { return member_.readError(); }

  // The next channel's selector, -1 once the selector words run out of the member.
  int nextSelector();
  // A constant channel's value.
  bool readConstant(int16_t* value);
  // A keyed channel: key(k, total) for every frame k with the running total after k + 1 decoder
  // steps; then the value stream moves on by the block's length.
  template <class Key>
  bool readKeys(Key&& key);

 private:
  bool beginBlock(size_t* codes, size_t* next);
  ByteReader member_;
  size_t selectorCursor_ = 0;
  size_t valueCursor_ = 0;
  uint64_t word_ = 0;
  int held_ = 0;
  int32_t frameCount_ = 0;
  int32_t boneCount_ = 0;
};

template <class Key>
bool FfaChannelReader::readKeys(Key&& key) {
  size_t p, next;
  if (!beginBlock(&p, &next)) return false;
  float total = 0.0f;
  int32_t delta = 0;
  int32_t repeat = 0;
  for (int32_t k = 0; k < frameCount_; ++k) {
    if (repeat > 0) {
      --repeat;
    } else {
      uint8_t code = member_.u8At(p++);
      if ((code & 0x80) == 0) {
        delta = (code & 0x40) ? code - 0x80 : code;
      } else if ((code & 0xC0) == 0xC0) {
        delta = static_cast<int8_t>(member_.u8At(p++)) * 64 + (code & 0x3F);
      } else {
        repeat = code & 0x3F;
      }
      if (member_.failed()) return false;
    }
    total = total + static_cast<float>(delta);
    key(k, total);
  }
  valueCursor_ = next;
  return true;
}

// A translation or scale key: the decoded x, y and z.
struct FfxKey {
  float x, y, z;
};

// One channel kind of one bone, one key a frame: a rotation track's keys are the quaternions of
// the decoded angles, a translation or scale track's the three decoded components. The keys lie
// in their animation's key blocks.
struct FfxTrack {
  int32_t flag = 1;
  int32_t keyCount = 0;
  Quaternion* rotations = nullptr;  // rotation tracks
  FfxKey* keys = nullptr;           // translation and scale tracks
};

class FfxAnimation final : public Animation {
 public:
  ~FfxAnimation() override;
  void apply(InstancePose& instance) override;
  float duration() override { return length; }

  // Rotation, translation and scale of each bone in turn.
  Array<FfxTrack> tracks;
  int32_t trackBoneCount = 0;
  int32_t reserved = 0;
  // Every track's keys, bone after bone: the rotation tracks' in one block, the translation and
  // scale tracks' in another. A key is 16 or 12 bytes and an animation three blocks in all.
  Array<Quaternion> rotationKeys;
  Array<FfxKey> vectorKeys;
};

// A new animation for index entry `index`, or null when its data fails a check.
std::unique_ptr<FfxAnimation> readFfaAnimation(int32_t index, FfaContext& context);
// trackBoneCount = count and 3 count tracks without keys.
void allocTrackTable(int32_t count, FfxAnimation* animation);
// A rotation track's keys hold the decoded angles x, y, z until they are turned into quaternions
// here, in place.
void convertEulerKeys(FfxTrack* track);
// Key k blended toward the next key, key 0 after the last.
Quaternion interpolateRotationKey(int32_t k, const FfxTrack& track, float fraction);
Vec4 interpolateVec3Key(int32_t k, const FfxTrack& track, float fraction);
void destroyFfxAnimation(FfxAnimation* animation);
