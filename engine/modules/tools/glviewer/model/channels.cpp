#include "glviewer/model/channels.h"

#include <cmath>

namespace glviewer {

namespace {
constexpr double kPi = 3.141592653589793;
}

KeyframeChannel::KeyframeChannel(int32_t n) : count(n < 0 ? 0 : n), keys(count) {}

float KeyframeChannel::sample(float t) {
  if (count <= 0) return 0.0f;
  // Inside the keys, as the model instance keeps time; a time before, after or not a number
  // holds the nearest key rather than reading past the keys.
  const float last = static_cast<float>(count);
  if (!(t >= 0.0f)) return keys[0].value;
  if (t >= last * static_cast<float>(step)) return keys[static_cast<size_t>(count - 1)].value;
  const int32_t i = static_cast<int32_t>(t / static_cast<float>(step));
  return keys[static_cast<size_t>(i)].value + (t - static_cast<float>(i)) * delta(i);
}

void KeyframeChannel::prepareLinear() {
  deltas_ = Deltas::kLinear;
}

void KeyframeChannel::prepareAngular() {
  deltas_ = Deltas::kAngular;
}

float KeyframeChannel::delta(int32_t i) const {
  if (deltas_ == Deltas::kNone || i < 0 || i >= count) return 0.0f;
  const float next = keys[static_cast<size_t>(i + 1 < count ? i + 1 : 0)].value;
  const float change = next - keys[static_cast<size_t>(i)].value;
  // An angle that wraps round is held for that frame instead of swinging the long way.
  if (deltas_ == Deltas::kAngular && std::fabs(static_cast<double>(change)) > kPi) return 0.0f;
  return change;
}

void allocChannels(int32_t n, BoneAnimation* animation) {
  animation->boneCount = n < 0 ? 0 : n;
  animation->channels.reset(kChannelsPerBone * animation->boneCount);
}

void prepareChannels(BoneAnimation* animation) {
  for (int32_t b = 0; b < animation->boneCount; ++b) {
    for (int k = 0; k < kChannelsPerBone; ++k) {
      AnimationChannel* channel = animation->channels[static_cast<size_t>(kChannelsPerBone * b + k)].get();
      if (!channel) continue;
      if (k < 3)
        channel->prepareAngular();
      else
        channel->prepareLinear();
    }
  }
}

}  // namespace glviewer
