#pragma once
// The OpenGL edition's animations: a BoneAnimation holds nine float curves a bone (rotation x, y, z
// in radians, translation x, y, z, scale x, y, z), each a constant or one key a frame, sampled
// every frame by the model instance.

#include <cstdint>
#include <memory>

#include "formats/array.h"

namespace glviewer {

class AnimationChannel {
 public:
  virtual ~AnimationChannel() = default;
  // The value at time t, in frames.
  virtual float sample(float t) = 0;
  // Make the key deltas of an angle channel, or of a linear one.
  virtual void prepareAngular() {}
  virtual void prepareLinear() {}
};

class ConstantChannel final : public AnimationChannel {
 public:
  explicit ConstantChannel(float v) : value(v) {}
  float sample(float) override { return value; }

  float value;
};

// A key holds its value alone: the change to the next key is taken from the two keys when the
// channel is sampled, so a key is four bytes.
struct ChannelKey {
  float value = 0;
};

class KeyframeChannel final : public AnimationChannel {
 public:
  // count keys of value 0.
  explicit KeyframeChannel(int32_t count);
  // keys[i].value + (t - i) x delta(i) with i = t / step. A time outside the keys (a caller
  // that does not wrap, or a channel of no keys) holds the nearest key, or gives 0 without keys.
  float sample(float t) override;
  // From now on the deltas are those of an angle, or of a linear value.
  void prepareAngular() override;
  void prepareLinear() override;
  // Key i's change to the next key; the last key's leads back to the first. An angle's change of
  // more than pi is 0, and so is every change before the channel is prepared.
  float delta(int32_t i) const;

  int32_t step = 1;  // frames a key
  int32_t count = 0;
  Array<ChannelKey> keys;

 private:
  enum class Deltas : uint8_t { kNone, kLinear, kAngular };
  Deltas deltas_ = Deltas::kNone;
};

// One animation of a model: `length` frames long, `boneCount` bones of nine channels each.
struct BoneAnimation {
  float length = 0;
  Array<std::unique_ptr<AnimationChannel>> channels;  // 9 a bone; an entry is never null once read
  int32_t boneCount = 0;
};

// Channels a bone: rotation x, y, z, translation x, y, z, scale x, y, z.
constexpr int kChannelsPerBone = 9;

// boneCount = n and 9 n null channels.
void allocChannels(int32_t n, BoneAnimation* animation);
// The deltas of every keyed channel: angular for the three rotations of each bone, linear for its
// translation and scale.
void prepareChannels(BoneAnimation* animation);

}  // namespace glviewer
