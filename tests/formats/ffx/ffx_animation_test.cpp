// The Final Fantasy X animation members: selectors, constants and delta-coded keys, the value
// conversions, and how an FfxAnimation poses an instance.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ffx_test_support.h"
#include "formats/ffx/ffa_animation.h"

namespace {

using ffxw::Channel;

// In the expectations below, selector 0 gives zero, 1 gives the converted value 4096, 2 gives the
// channel's constant, and 3 gives keys decoded from delta codes.
Channel sel(uint8_t s, int16_t constant = 0) {
  Channel c;
  c.selector = s;
  c.constant = constant;
  return c;
}

// Selector 3 marks a keyed channel; the bytes are its delta codes, read one key per frame.
Channel keyed(std::vector<uint8_t> codes) {
  Channel c;
  c.selector = 3;
  c.codes = std::move(codes);
  return c;
}

// One member in memory with its context.
struct Member {
  // ok records whether readFfaHeader accepted the written bytes, so each test must check it before
  // calling read.
  explicit Member(const ffxw::AnimationMember& member) : bytes(ffxw::writeFfa(member)) {
    ok = readFfaHeader(bytes.data(), static_cast<int32_t>(bytes.size()), &context, &state) != nullptr;
  }
  // Decodes animation `index` of the member through the context filled by the header read.
  std::unique_ptr<FfxAnimation> read(int32_t index) { return readFfaAnimation(index, context); }
  std::vector<uint8_t> bytes;
  FfmParseState state;
  FfaContext context;
  bool ok = false;
};

// A one-bone animation whose channel `channel` is given and all others are zero.
ffxw::AnimationMember oneChannel(uint16_t frames, int channel, const Channel& c) {
  // Channels 0 to 2 are the rotation angles, 3 to 5 the translation and 6 to 8 the scale, as the
  // track checks below index them.
  ffxw::AnimationData a;
  a.frames = frames;
  std::array<Channel, 9> bone;
  for (Channel& each : bone) each = sel(0);
  bone[channel] = c;
  a.bones = {bone};
  return {{a}};
}

// Any index other than 0 or 1 yields z.
float component(const FfxKey& k, int c) {
  return c == 0 ? k.x : c == 1 ? k.y : k.z;
}

// A rotation key is the quaternion of the decoded angles.
void expectRotationKey(const Quaternion& key, float x, float y, float z) {
  Quaternion q;
  quatFromEuler(&q, x, y, z);
  EXPECT_EQ(key.x, q.x);
  EXPECT_EQ(key.y, q.y);
  EXPECT_EQ(key.z, q.z);
  EXPECT_EQ(key.w, q.w);
}

// Angles that repeat from key to key reuse their turns, which must leave every key the very bits
// quatFromEuler gives, the sign of a zero included.
TEST(FfxAnimation, EulerKeysConvertAsQuatFromEulerDoes) {
  // Repeats and both signs of zero let the comparison catch a reused turn that differs from a
  // fresh quatFromEuler.
  const float angles[][3] = {{0.5f, 0.0f, -1.25f},   {0.5f, 0.0f, -1.25f}, {0.5f, -0.0f, -1.25f},
                             {0.75f, -0.0f, -1.25f}, {0.75f, 0.0f, 2.0f},  {0.5f, 0.0f, -1.25f}};
  std::vector<Quaternion> keys;
  // Each key holds its Euler angles in x, y and z until convertEulerKeys overwrites it in place.
  for (const auto& a : angles) keys.push_back({a[0], a[1], a[2], 0.0f});
  FfxTrack track;
  track.keyCount = static_cast<int32_t>(keys.size());
  track.rotations = keys.data();
  convertEulerKeys(&track);
  for (size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(k);
    Quaternion q;
    quatFromEuler(&q, angles[k][0], angles[k][1], angles[k][2]);
    // memcmp compares bits, so -0.0 and 0.0 differ here where EXPECT_EQ would call them equal.
    EXPECT_EQ(std::memcmp(&keys[k], &q, sizeof q), 0);
  }
}

// As the cases show, a byte with the top bit clear adds a 7-bit signed delta (0x7F is -1). 0x80|n
// repeats the last delta n+1 times, with delta 0 before any. 0xC0|low takes a second signed byte:
// low + 64 * second, so C1 FF gives 1 - 64 = -63.
TEST(FfxAnimation, DeltaCodesGiveOneKeyPerFrame) {
  const struct {
    const char* what;
    std::vector<uint8_t> codes;
    std::vector<int> totals;
  } cases[] = {
      {"short deltas and a repeat", {0x05, 0x82, 0x7F}, {5, 10, 15, 20, 19}},
      {"long delta -63", {0xC1, 0xFF}, {-63}},
      {"long delta 64", {0xC0, 0x01}, {64}},
      {"repeat of the previous delta", {0x02, 0x85, 0x03}, {2, 4, 6, 8, 10, 12, 14, 17}},
      {"repeat before any delta", {0x82}, {0, 0, 0}},
      {"repeat of length 0", {0x7E, 0x80, 0x01}, {-2, -4, -3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Member m(oneChannel(static_cast<uint16_t>(c.totals.size()), 3, keyed(c.codes)));
    ASSERT_TRUE(m.ok);
    auto a = m.read(0);
    ASSERT_TRUE(a);
    // Channel 3 is translation x, which lands in the bone's second track.
    const FfxTrack& t = a->tracks[1];
    ASSERT_EQ(t.keyCount, static_cast<int32_t>(c.totals.size()));
    // Translation values convert by ten, so a total of 5 reads back as 50.
    for (size_t k = 0; k < c.totals.size(); ++k) EXPECT_EQ(t.keys[k].x, c.totals[k] * 10.0f) << k;
  }
}

// Angles take 1024 as a quarter turn, translations scale by ten, and scales divide by 4096, so
// 2048 gives 0.5.
TEST(FfxAnimation, ValueConversionByChannelKind) {
  const struct {
    int channel;
    float value;
    float expected;
  } cases[] = {{0, 1024, 1.57f}, {2, 4096, 6.28f}, {1, -1024, -1.57f}, {3, 4096, 40960.0f},
               {5, -3, -30.0f},  {6, 4096, 1.0f},  {8, 2048, 0.5f},    {7, 0, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(convertFfaValue(c.channel, c.value), c.expected) << c.channel;
  // The exact double product rounded once to float, so a reader that multiplies in another order
  // fails this check.
  EXPECT_EQ(convertFfaValue(0, 1024), static_cast<float>(1024 * 90.0 * 0.0009765625 * 0.017444444444444446));
}

// Selectors run on through the channels of all bones and into the next 64-bit word.
TEST(FfxAnimation, SelectorsAndConstantsAcrossBonesAndWords) {
  ffxw::AnimationData a;
  a.frames = 2;
  for (int b = 0; b < 4; ++b) {  // 36 channels: the last four come from a second word
    std::array<Channel, 9> bone;
    for (int c = 0; c < 9; ++c)
      bone[c] = sel(static_cast<uint8_t>((b + c) % 3), static_cast<int16_t>(100 * b + c));
    a.bones.push_back(bone);
  }
  // Codes 0x10 and 0x01 give totals 16 and 17, the two keys of bone 3's scale z.
  a.bones[3][8] = keyed({0x10, 0x01});
  Member m({{a}});
  ASSERT_TRUE(m.ok);
  auto anim = m.read(0);
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->trackBoneCount, 4);
  // Each bone gets three tracks: rotation, translation and scale.
  ASSERT_EQ(anim->tracks.count(), 12);
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 2; ++k) {
      float want[9];
      for (int c = 0; c < 9; ++c) {
        const Channel& ch = a.bones[b][c];
        if (ch.selector == 0)
          want[c] = 0.0f;
        else if (ch.selector == 1)
          want[c] = convertFfaValue(c, 4096);
        else if (ch.selector == 2)
          want[c] = convertFfaValue(c, ch.constant);
        else
          want[c] = convertFfaValue(c, k == 0 ? 16.0f : 17.0f);
      }
      SCOPED_TRACE(::testing::Message() << "bone " << b << " key " << k);
      // The three angle channels of a frame become one quaternion key in track 3*b.
      expectRotationKey(anim->tracks[3 * b].rotations[k], want[0], want[1], want[2]);
      for (int c = 3; c < 9; ++c)
        EXPECT_EQ(component(anim->tracks[3 * b + c / 3].keys[k], c % 3), want[c]) << c;
    }
}

TEST(FfxAnimation, KeyedBlockLengthMovesTheValueStream) {
  // The block holds four codes for three frames; with either length field, the value after the
  // block must still read as rotation y's constant 512.
  for (int lengthField : {6, 7}) {
    SCOPED_TRACE(lengthField);
    ffxw::AnimationData a;
    a.frames = 3;
    std::array<Channel, 9> bone;
    for (Channel& c : bone) c = sel(0);
    bone[0] = keyed({0x01, 0x01, 0x01, 0x01});
    bone[0].lengthField = lengthField;
    bone[1] = sel(2, 512);
    a.bones = {bone};
    Member m({{a}});
    auto anim = m.read(0);
    ASSERT_TRUE(anim);
    // Keys 1, 2, 3 of rotation x, then the constant 512 of rotation y after the block.
    for (int k = 0; k < 3; ++k)
      expectRotationKey(anim->tracks[0].rotations[k], convertFfaValue(0, k + 1.0f), convertFfaValue(1, 512),
                        0);
  }
}

// With zero frames the keyed block yields no keys, but it still stands in the value stream, so the
// next animation has to read its own constant.
TEST(FfxAnimation, EmptyAnimationSkipsItsKeyedBlock) {
  ffxw::AnimationData still;
  still.frames = 0;
  std::array<Channel, 9> bone;
  for (Channel& c : bone) c = sel(0);
  bone[0] = keyed({0x01, 0x02, 0x03});
  bone[1] = sel(2, 5);
  still.bones = {bone};
  ffxw::AnimationData after = oneChannel(1, 4, sel(2, 9)).animations[0];
  Member m({{still, after}});
  auto empty = m.read(0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->length, 0.0f);
  EXPECT_EQ(empty->tracks[0].keyCount, 0);

  InstancePose pose;
  pose.bones.reset(1);
  pose.bones[0].translation = {1, 2, 3, 0};
  pose.poseDirty = false;
  // An animation of length zero keeps its time at zero however far it is advanced.
  empty->advance(3.0f);
  EXPECT_EQ(empty->time, 0.0f);
  // Applying marks the pose dirty, yet a bone with no keys keeps translation y at 2.
  empty->apply(pose);
  EXPECT_TRUE(pose.poseDirty);
  EXPECT_EQ(pose.bones[0].translation.y, 2.0f);

  auto next = m.read(1);
  ASSERT_TRUE(next);
  // Channel 4 is translation y, so the constant 9 reads as 90.
  EXPECT_EQ(next->tracks[1].keys[0].y, 90.0f);
}

TEST(FfxAnimation, NamesSpeedLengthAndQuaternionKeys) {
  std::unique_ptr<Scene> scene = ffxtest::load(ffxw::featureArchive());
  ASSERT_TRUE(scene);
  const AnimationGroup& water = scene->groups[3];
  ASSERT_EQ(water.animations.count(), 3);
  EXPECT_STREQ(water.animations[0]->name, "Animation 000");
  EXPECT_STREQ(water.animations[2]->name, "Animation 002");
  auto& walk = static_cast<FfxAnimation&>(*scene->groups[0].animations[0]);
  EXPECT_EQ(walk.length, 5.0f);
  EXPECT_EQ(walk.speed, 0.5f);
  EXPECT_EQ(walk.duration(), 5.0f);
  // Bone 0 turns about x by the totals 5, 10, 15, 20, 19 with y at 1024; bone 1 holds y at the
  // default and z at -1024.
  ASSERT_EQ(walk.trackBoneCount, 2);
  const int turns[5] = {5, 10, 15, 20, 19};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    expectRotationKey(walk.tracks[0].rotations[k], convertFfaValue(0, turns[k]), convertFfaValue(1, 1024), 0);
    expectRotationKey(walk.tracks[3].rotations[k], 0, convertFfaValue(1, 4096), convertFfaValue(2, -1024));
  }
  // Bone 0's scale z: codes C1 FF, C0 01, 80, 3F, 40 give -63, 1, 65, 128, 64.
  const int totals[5] = {-63, 1, 65, 128, 64};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(walk.tracks[2].keys[k].z, convertFfaValue(8, totals[k]));
  // Advancing scales by speed: 1.0 at speed 0.5 moves time to 0.5.
  walk.advance(1.0f);
  EXPECT_EQ(walk.time, 0.5f);
}

TEST(FfxAnimation, ApplyBlendsKeysAndWrapsToTheFirst) {
  ffxw::AnimationData a;
  a.frames = 4;
  std::array<Channel, 9> bone;
  // Selector 1 everywhere leaves translation y at 40960 and scale x at 1 for the untouched
  // channels.
  for (Channel& c : bone) c = sel(1);
  bone[0] = ffxw::keyedChannel({0, 256, 512, 1024});
  bone[2] = ffxw::keyedChannel({100, -50, 0, 300});
  bone[3] = ffxw::keyedChannel({0, 10, 20, 30});
  bone[8] = ffxw::keyedChannel({4096, 2048, 1024, 8192});
  a.bones = {bone};
  Member m({{a}});
  auto anim = m.read(0);
  ASSERT_TRUE(anim);
  const FfxTrack& rotation = anim->tracks[0];
  const struct {
    float time;
    int from, to;
  } cases[] = {{2.5f, 2, 3}, {3.5f, 3, 0}, {0.0f, 0, 1}, {1.25f, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    InstancePose pose;
    pose.bones.reset(1);
    pose.poseDirty = false;
    anim->time = c.time;
    anim->apply(pose);
    EXPECT_TRUE(pose.poseDirty);
    float f = c.time - static_cast<float>(c.from);
    Quaternion q;
    quatSlerp(&q, &rotation.rotations[c.from], &rotation.rotations[c.to], f);
    const Bone& b = pose.bones[0];
    EXPECT_EQ(b.rotation.x, q.x);
    EXPECT_EQ(b.rotation.y, q.y);
    EXPECT_EQ(b.rotation.z, q.z);
    EXPECT_EQ(b.rotation.w, q.w);
    // Translation x keys 0, 10, 20, 30 times ten; at 3.5 the blend gives 300 + (0 - 300) * 0.5 =
    // 150.
    const float tx[4] = {0, 100, 200, 300};
    EXPECT_FLOAT_EQ(b.translation.x, tx[c.from] + (tx[c.to] - tx[c.from]) * f);
    EXPECT_FLOAT_EQ(b.translation.y, 40960.0f);
    // Scale z keys 4096, 2048, 1024, 8192 divided by 4096.
    const float sz[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    EXPECT_FLOAT_EQ(b.scale.z, sz[c.from] + (sz[c.to] - sz[c.from]) * f);
    EXPECT_FLOAT_EQ(b.scale.x, 1.0f);
  }
}

// Six track bones against five scene bones: apply fills only the five the pose holds.
TEST(FfxAnimation, AnimationWithMoreBonesPosesOnlyTheModels) {
  std::unique_ptr<Scene> scene = ffxtest::load(ffxw::featureArchive());
  ASSERT_TRUE(scene);
  auto& wave = static_cast<FfxAnimation&>(*scene->groups[1].animations[0]);
  EXPECT_EQ(wave.trackBoneCount, 6);
  InstancePose pose;
  pose.bones.reset(scene->bones.count());
  wave.time = 1.0f;
  wave.apply(pose);
  ASSERT_EQ(pose.bones.count(), 5);
  for (int b = 0; b < 5; ++b) EXPECT_EQ(pose.bones[b].scale.z, convertFfaValue(8, 4096 + b));
}

// The writer's delta encoder and the reader agree over long keyed channels.
TEST(FfxAnimation, EncodedTotalsDecodeBack) {
  // A fixed seed keeps the same 400 totals on every run.
  std::mt19937 random(7);
  std::vector<int> totals;
  int total = 0;
  for (int f = 0; f < 400; ++f) {
    // Kind 0 gives a zero delta, kind 1 one in [-64, 63], and kinds 2 and 3 one in [-8000, 7999].
    int kind = random() % 4;
    int delta = kind == 0   ? 0
                : kind == 1 ? static_cast<int>(random() % 128) - 64
                            : static_cast<int>(random() % 16000) - 8000;
    // The first ten frames of every fifty repeat delta 3, so the encoder has runs to code as
    // repeats.
    if (f % 50 < 10) delta = 3;  // runs for the repeat code
    total += delta;
    totals.push_back(total);
  }
  Channel c = ffxw::keyedChannel(totals);
  bool shortCode = false, longCode = false, repeatCode = false;
  for (uint8_t b : c.codes) {
    // The top two bits tell the code apart: 0x (short), 11 (long), 10 (repeat); the test needs all
    // three.
    shortCode |= (b & 0x80) == 0;
    longCode |= (b & 0xC0) == 0xC0;
    repeatCode |= (b & 0xC0) == 0x80;
  }
  EXPECT_TRUE(shortCode && longCode && repeatCode);
  // Channel 5 is translation z, read back from track 1 as ten times each total.
  Member m(oneChannel(static_cast<uint16_t>(totals.size()), 5, c));
  auto anim = m.read(0);
  ASSERT_TRUE(anim);
  for (size_t k = 0; k < totals.size(); ++k) ASSERT_EQ(anim->tracks[1].keys[k].z, totals[k] * 10.0f) << k;
}

}  // namespace
