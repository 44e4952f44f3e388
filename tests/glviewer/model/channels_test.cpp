// The OpenGL edition's animation channels as one table: what each selector makes, the raw-to-unit
// conversions, the keyed delta codes, the two ways deltas are prepared, and sampling, inside the
// keys and outside them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "gl_test_support.h"

namespace {

using glviewer::BoneAnimation;
using glviewer::KeyframeChannel;

// One bone whose channel k is `channel` and the others zero.
std::unique_ptr<BoneAnimation> readOne(uint16_t frames, int k, const ffxw::Channel& channel) {
  ffxw::AnimationData data;
  data.frames = frames;
  data.bones.resize(1);
  data.bones[0][k] = channel;
  const gltest::Bytes bytes = ffxw::writeFfa({{data}});
  FfmParseState state;  // the archive's decode budget
  FfaContext context;
  if (!readFfaHeader(bytes.data(), static_cast<int32_t>(bytes.size()), &context, &state)) return nullptr;
  return glviewer::readFfaAnimation(0, context);
}

ffxw::Channel selector(uint8_t s, int16_t constant = 0) {
  ffxw::Channel c;
  c.selector = s;
  c.constant = constant;
  return c;
}

ffxw::Channel codes(std::vector<uint8_t> bytes) {
  ffxw::Channel c;
  c.selector = 3;
  c.codes = std::move(bytes);
  return c;
}

// Channel k of an animation read from the one channel, sampled at times 0, 1, ... frames - 1
// (or once for a constant).
std::vector<float> sampled(uint16_t frames, int k, const ffxw::Channel& channel) {
  std::unique_ptr<BoneAnimation> a = readOne(frames, k, channel);
  if (!a) return {};
  std::vector<float> out;
  for (int t = 0; t < std::max<int>(frames, 1); ++t)
    out.push_back(a->channels[k]->sample(static_cast<float>(t)));
  return out;
}

std::vector<float> deltas(const KeyframeChannel& channel) {
  std::vector<float> out;
  for (int32_t i = 0; i < channel.count; ++i) out.push_back(channel.delta(i));
  return out;
}

std::vector<float> deltasOf(uint16_t frames, int k, const ffxw::Channel& channel) {
  std::unique_ptr<BoneAnimation> a = readOne(frames, k, channel);
  auto* keyed = a ? dynamic_cast<KeyframeChannel*>(a->channels[k].get()) : nullptr;
  if (!keyed) return {};
  return deltas(*keyed);
}

KeyframeChannel keysOf(std::vector<float> values) {
  KeyframeChannel channel(static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) channel.keys[i].value = values[i];
  return channel;
}

float rotation(double raw) {
  return static_cast<float>(raw * 90.0 / 1024 * 0.017444444444444446);
}

constexpr int kRotationX = 0, kTranslationY = 4, kScaleZ = 8;
const float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(GlChannels, ExamplesOfEveryKindOfChannel) {
  const struct {
    const char* what;
    std::function<std::vector<float>()> observe;
    std::vector<float> expected;
  } cases[] = {
      // What each selector makes, in its kind's unit.
      {"zero rotation", [] { return sampled(3, kRotationX, selector(0)); }, {0, 0, 0}},
      {"default rotation", [] { return sampled(2, kRotationX, selector(1)); }, {6.28f, 6.28f}},
      {"default translation", [] { return sampled(1, kTranslationY, selector(1)); }, {40960.0f}},
      {"default scale", [] { return sampled(1, kScaleZ, selector(1)); }, {1.0f}},
      {"constant translation -3", [] { return sampled(1, kTranslationY, selector(2, -3)); }, {-30.0f}},
      {"constant rotation 1024", [] { return sampled(1, kRotationX, selector(2, 1024)); }, {1.57f}},
      {"constant scale 2048", [] { return sampled(1, kScaleZ, selector(2, 2048)); }, {0.5f}},
      {"a constant of no frames still samples",
       [] { return sampled(0, kScaleZ, selector(2, 2048)); },
       {0.5f}},
      // Keyed channels: one key a frame, the running sum of the deltas.
      {"keyed rotation deltas 1, 1, -2",
       [] {
         return sampled(3, kRotationX, codes({0x01, 0x01, 0x7E}));
       },
       {rotation(1), rotation(2), rotation(0)}},
      {"repeat code 0x85 after a delta of 2, then 3",
       [] {
         return sampled(8, kTranslationY, codes({0x02, 0x85, 0x03}));
       },
       {20, 40, 60, 80, 100, 120, 140, 170}},
      {"long code 0xC1 0xFF is -63",
       [] {
         return sampled(1, kTranslationY, codes({0xC1, 0xFF}));
       },
       {-630.0f}},
      // Rotation deltas that swing more than pi are held; translation ones are not.
      {"keyed rotation holds a wrap",
       [] {
         return deltasOf(2, kRotationX, ffxw::keyedChannel({0, 2100}));
       },
       {0, 0}},
      {"keyed translation keeps it",
       [] {
         return deltasOf(2, kTranslationY, ffxw::keyedChannel({0, 2100}));
       },
       {21000, -21000}},
      // The deltas of each kind, by hand.
      {"linear deltas wrap to the first key",
       [] {
         KeyframeChannel c = keysOf({0.1f, 0.2f, 0.3f});
         c.prepareLinear();
         return deltas(c);
       },
       {0.1f, 0.1f, -0.2f}},
      {"angular deltas beyond pi are held",
       [] {
         KeyframeChannel c = keysOf({3.0f, -3.0f});
         c.prepareAngular();
         return deltas(c);
       },
       {0, 0}},
      {"angular deltas within pi are kept",
       [] {
         KeyframeChannel c = keysOf({0.5f, 1.0f});
         c.prepareAngular();
         return deltas(c);
       },
       {0.5f, -0.5f}},
      // Sampling: one index, one multiply, one add; outside the keys the nearest key holds.
      {"sample 2.25 of (1.0, delta 2.0)",
       [] {
         KeyframeChannel c = keysOf({0, 0, 1.0f, 3.0f});
         c.prepareLinear();
         return std::vector<float>{c.delta(2), c.sample(2.25f)};
       },
       {2.0f, 1.5f}},
      {"no deltas before the channel is prepared",
       [] {
         KeyframeChannel c = keysOf({0.5f, 1.0f});
         return std::vector<float>{c.delta(0), c.sample(0.5f)};
       },
       {0, 0.5f}},
      {"outside the keys",
       [] {
         KeyframeChannel c = keysOf({4, 5, 6});
         c.prepareLinear();
         return std::vector<float>{c.sample(-1), c.sample(3), c.sample(1e9f), c.sample(kNan), c.sample(2.5f)};
       },
       {4, 6, 6, 4, 5}},
      {"no keys",
       [] {
         return std::vector<float>{KeyframeChannel(0).sample(0), KeyframeChannel(0).sample(3)};
       },
       {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> got = c.observe();
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-6 * std::max(1.0f, std::fabs(c.expected[i]))) << i;
  }
}

TEST(GlChannels, ABoneAnimationFreesItsChannels) {
  glviewer::BoneAnimation animation;
  glviewer::allocChannels(2, &animation);
  EXPECT_EQ(animation.boneCount, 2);
  ASSERT_EQ(animation.channels.count(), 18);
  for (const auto& channel : animation.channels) EXPECT_EQ(channel, nullptr);
  glviewer::prepareChannels(&animation);  // null channels are passed over
}

}  // namespace
