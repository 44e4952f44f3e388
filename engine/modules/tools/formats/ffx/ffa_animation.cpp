/*
 * Reads the animation members of an archive and poses model instances from them. readFfaHeader
 * checks the member's header and index and fills the context, which carries the archive's budget
 * and error into each later readFfaAnimation. readFfaAnimation opens an FfaChannelReader on one
 * index entry, charges and allocates the key blocks, then decodes nine channels per bone in stored
 * order: a 2-bit selector each, followed by a constant or a delta-coded block when the selector
 * calls for one. Once every channel is read, the angle keys are turned into quaternions, and apply
 * blends key k toward the next key for the current time.
 */
#include "formats/ffx/ffa_animation.h"

#include <bit>
#include <cstdint>
#include <cstdio>

FfaContext* readFfaHeader(const uint8_t* data, int32_t size, FfaContext* context, FfmParseState* state) {
  context->data = data;
  // A negative size counts as an empty member.
  context->size = size < 0 ? 0 : size;
  context->budget = state->budget;
  context->error = &state->error;
  auto refused = [&](const char* why, size_t at) -> FfaContext* {
    refuse(context->error, why, context->origin + at);
    return nullptr;
  };
  ByteReader member({data, static_cast<size_t>(context->size)}, context->origin);
  int32_t header = member.i32At(12);
  if (member.failed() || header < 0) return refused("animation header outside the member", 12);
  context->headerPosition = header;
  size_t h = static_cast<size_t>(header);
  context->animationCount = member.u16At(h + 10);
  context->indexOffset = member.i32At(h + 16);
  if (member.failed()) return refused("animation header outside the member", 12);
  // Index entries are 16 bytes, so with 3 animations the 48 bytes from the index offset must all
  // lie in the member.
  if (context->indexOffset < 0 || !member.seek(static_cast<size_t>(context->indexOffset)) ||
      !member.requireCount(context->animationCount, 16))
    return refused("animation index outside the member", h + 16);
  return context;
}

// Worked values: rotation 1024 gives 90 degrees, about 1.570 rad; translation 3 gives 30; scale
// 4096 gives 1.0. The default selector passes 4096, which makes a default scale 1.0 and a default
// rotation a full turn.
float convertFfaValue(int32_t channel, float value) {
  switch (channel / 3) {
    case 0:  // 1024 units are 90 degrees, turned into radians with 3.14 / 180
      return static_cast<float>(value * 90.0 * 0.0009765625 * 0.017444444444444446);
    case 1:
      return static_cast<float>(value * 10.0);
    default:
      return static_cast<float>(value * 0.000244140625);
  }
}

bool FfaChannelReader::open(const FfaContext& context, int32_t index) {
  member_ = ByteReader({context.data, static_cast<size_t>(context.size)}, context.origin);
  // Clearing held_ makes the first nextSelector load a new word rather than reuse bits left from
  // an earlier animation.
  held_ = 0;
  if (index < 0 || index >= context.animationCount) return member_.fail("no such animation");
  int32_t a = member_.i32At(static_cast<size_t>(context.indexOffset) + 16 * static_cast<size_t>(index) + 12);
  if (member_.failed() || a < 0) return member_.fail("animation outside the member");
  size_t A = static_cast<size_t>(a);
  frameCount_ = member_.u16At(A);
  boneCount_ = member_.u16At(A + 2);
  int32_t selectors = member_.i32At(A + 8);
  int32_t values = member_.i32At(A + 12);
  if (member_.failed()) return false;
  // The selector and value offsets are relative to the animation record at A. They are added in 64
  // bits, so an offset that points before the member start is refused instead of wrapping.
  int64_t s = static_cast<int64_t>(A) + selectors;
  int64_t v = static_cast<int64_t>(A) + values;
  if (s < 0 || v < 0) return member_.fail("stream outside the member");
  selectorCursor_ = static_cast<size_t>(s);
  valueCursor_ = static_cast<size_t>(v);
  // The selector words of every channel must be there before any track is made for them.
  size_t words = (9 * static_cast<size_t>(boneCount_) + 31) / 32;
  // Each 8-byte word holds 32 two-bit selectors. For example, 10 bones have 90 channels, which
  // need (90 + 31) / 32 = 3 words, or 24 bytes.
  if (!member_.inRange(selectorCursor_, 8 * words)) return member_.fail("selector words outside the member");
  return true;
}

int FfaChannelReader::nextSelector() {
  if (held_ == 0) {
    // The word is built low half first and handed out from its lowest two bits, so a word ending
    // in binary 1110 yields selector 2 and then 3.
    size_t low = member_.u32At(selectorCursor_);
    size_t high = member_.u32At(selectorCursor_ + 4);
    // On a failed read this returns -1, which readChannel's default case turns into a refusal.
    if (member_.failed()) return -1;
    word_ = static_cast<uint64_t>(low) | (static_cast<uint64_t>(high) << 32);
    selectorCursor_ += 8;
    held_ = 32;
  }
  int selector = static_cast<int>(word_ & 3);
  word_ >>= 2;
  --held_;
  return selector;
}

bool FfaChannelReader::readConstant(int16_t* value) {
  *value = member_.i16At(valueCursor_);
  if (member_.failed()) return false;
  valueCursor_ += 2;
  return true;
}

bool FfaChannelReader::beginBlock(size_t* codes, size_t* next) {
  uint16_t length = member_.u16At(valueCursor_);
  if (member_.failed()) return false;
  *codes = valueCursor_ + 2;
  *next = valueCursor_ + (length & ~1u);
  return true;
}

FfxAnimation::~FfxAnimation() {
  destroyFfxAnimation(this);
}

void allocTrackTable(int32_t count, FfxAnimation* animation) {
  animation->trackBoneCount = count;
  // Bone b's rotation, translation and scale tracks sit at 3b, 3b + 1 and 3b + 2.
  animation->tracks.reset(3 * count);
}

void convertEulerKeys(FfxTrack* track) {
  // An axis mostly keeps its angle from one key to the next (a constant channel is one value for
  // every frame): its turn is worked out again only when the angle's bits change, so every key is
  // what quatFromEuler gives, with a third of the sines and cosines or fewer.
  uint32_t last[3];
  // Because k == 0 computes all three turns, last[] is never read before it is set.
  Quaternion turns[3];
  for (int32_t k = 0; k < track->keyCount; ++k) {
    Quaternion& key = track->rotations[k];
    const float angles[3] = {key.x, key.y, key.z};
    for (int axis = 0; axis < 3; ++axis) {
      const uint32_t bits = std::bit_cast<uint32_t>(angles[axis]);
      if (k == 0 || bits != last[axis]) {
        last[axis] = bits;
        turns[axis] = axisTurn(axis, angles[axis]);
      }
    }
    quatFromAxisTurns(&key, turns[0], turns[1], turns[2]);
  }
}

namespace {

// These member pointers let readChannel write one component: an angle into a rotation key's x, y
// or z, or one coordinate of a translation or scale key.
constexpr float Quaternion::*kAngles[3] = {&Quaternion::x, &Quaternion::y, &Quaternion::z};
constexpr float FfxKey::*kComponents[3] = {&FfxKey::x, &FfxKey::y, &FfxKey::z};

// Decodes the channel the reader is at into one component of every key of a track.
template <class Key>
bool readChannel(FfaChannelReader& reader, int32_t c, int32_t frames, Key* keys, float Key::*component) {
  auto fill = [&](float value) {
    for (int32_t k = 0; k < frames; ++k) keys[k].*component = value;
  };
  // Any selector outside the four kinds, including the -1 for exhausted selector words, fails the
  // channel.
  switch (reader.nextSelector()) {
    case kFfaZero:
      fill(0.0f);
      return true;
    case kFfaDefault:
      fill(convertFfaValue(c, 4096.0f));
      return true;
    case kFfaConstant: {
      int16_t value;
      if (!reader.readConstant(&value)) return false;
      fill(convertFfaValue(c, value));
      return true;
    }
    case kFfaKeyed:
      return reader.readKeys([&](int32_t k, float total) { keys[k].*component = convertFfaValue(c, total); });
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<FfxAnimation> readFfaAnimation(int32_t index, FfaContext& context) {
  // The animation object itself is charged before it is made.
  if (context.budget && !context.budget->take(1, sizeof(FfxAnimation))) {
    refuse(context.error, kOverBudget, context.origin);
    return nullptr;
  }
  auto animation = std::make_unique<FfxAnimation>();
  char name[128];
  std::snprintf(name, sizeof name, "Animation %03d", index);
  setAnimationName(animation.get(), name);

  FfaChannelReader reader;
  auto refused = [&]() -> std::unique_ptr<FfxAnimation> {
    ReadError e = reader.readError();
    // A refusal reports the reader's own reason and offset when it has one.
    refuse(context.error, e.reason ? e.reason : "animation outside the member", e.offset);
    return nullptr;
  };
  if (!reader.open(context, index)) return refused();
  int32_t frames = reader.frameCount();
  int32_t bones = reader.boneCount();
  animation->length = static_cast<float>(frames);
  animation->speed = 0.5f;
  DecodeBudget* budget = context.budget;
  // Every channel gives a key a frame, whatever its selector. The vector keys' block holds two keys
  // a bone and frame, a count it must be able to hold.
  const uint64_t boneFrames = static_cast<uint64_t>(bones) * static_cast<uint64_t>(frames);
  // Array counts are int32, so the vector block's 2 × bones × frames must fit. With 65535 bones
  // and 65535 frames that is about 8.6e9, which is refused.
  if ((budget &&
       !budget->take(bones, 3 * sizeof(FfxTrack) +
                                static_cast<size_t>(frames) * (sizeof(Quaternion) + 2 * sizeof(FfxKey)))) ||
      2 * boneFrames > INT32_MAX) {
    refuse(context.error, kOverBudget, context.origin);
    return nullptr;
  }
  allocTrackTable(bones, animation.get());
  // Every key of both blocks is written below, or the animation is refused.
  animation->rotationKeys = Array<Quaternion>::uninitialised(static_cast<int32_t>(boneFrames));
  animation->vectorKeys = Array<FfxKey>::uninitialised(static_cast<int32_t>(2 * boneFrames));

  for (int32_t b = 0; b < bones; ++b) {
    FfxTrack* tracks = &animation->tracks[3 * static_cast<size_t>(b)];
    const size_t first = static_cast<size_t>(b) * static_cast<size_t>(frames);
    for (int kind = 0; kind < 3; ++kind) tracks[kind].keyCount = frames;
    // With 10 frames, bone 2's rotation keys start at 20 in their block. Its translation keys
    // start at 40 in the vector block and its scale keys at 50.
    tracks[0].rotations = animation->rotationKeys.data() + first;
    tracks[1].keys = animation->vectorKeys.data() + 2 * first;
    tracks[2].keys = tracks[1].keys + frames;
    for (int32_t c = 0; c < 9; ++c) {
      // A rotation key holds its angles in the quaternion's x, y and z until it is converted.
      const bool read = c < 3 ? readChannel(reader, c, frames, tracks[0].rotations, kAngles[c])
                              : readChannel(reader, c, frames, tracks[c / 3].keys, kComponents[c % 3]);
      // One bad channel refuses the whole animation, and the partly filled object is freed when
      // the unique_ptr goes out of scope.
      if (!read) return refused();
    }
  }
  // Conversion runs only after every channel of every bone is read, because until then a rotation
  // key holds raw angles.
  for (int32_t b = 0; b < bones; ++b) convertEulerKeys(&animation->tracks[3 * static_cast<size_t>(b)]);
  return animation;
}

Quaternion interpolateRotationKey(int32_t k, const FfxTrack& track, float fraction) {
  // After the last key the blend wraps to key 0. With 10 keys, key 9 blends toward key 0.
  int32_t next = k + 1 < track.keyCount ? k + 1 : 0;
  Quaternion out;
  quatSlerp(&out, &track.rotations[k], &track.rotations[next], fraction);
  return out;
}

Vec4 interpolateVec3Key(int32_t k, const FfxTrack& track, float fraction) {
  int32_t next = k + 1 < track.keyCount ? k + 1 : 0;
  const FfxKey& a = track.keys[k];
  const FfxKey& b = track.keys[next];
  return {a.x + (b.x - a.x) * fraction, a.y + (b.y - a.y) * fraction, a.z + (b.z - a.z) * fraction, 0.0f};
}

void FfxAnimation::apply(InstancePose& instance) {
  // Time stays below the length while advance runs it; any other time poses key 0.
  int32_t k = 0;
  float f = 0.0f;
  if (time >= 0.0f && time < length) {
    // A time of 3.25 poses key 3 blended a quarter of the way toward key 4.
    k = static_cast<int32_t>(time);
    f = time - static_cast<float>(k);
  }
  // Only bones present in both the animation and the instance are posed, and extra bones on either
  // side are left alone.
  int32_t bones = trackBoneCount < instance.bones.count() ? trackBoneCount : instance.bones.count();
  for (int32_t b = 0; b < bones; ++b) {
    const FfxTrack& rotation = tracks[3 * static_cast<size_t>(b)];
    const FfxTrack& translation = tracks[3 * static_cast<size_t>(b) + 1];
    const FfxTrack& scale = tracks[3 * static_cast<size_t>(b) + 2];
    // A bone whose rotation track is empty or shorter than k keeps its current pose.
    if (rotation.keyCount < 1 || k >= rotation.keyCount) continue;
    Bone& bone = instance.bones[b];
    bone.rotation = interpolateRotationKey(k, rotation, f);
    Vec4 t = interpolateVec3Key(k, translation, f);
    Vec4 s = interpolateVec3Key(k, scale, f);
    bone.translation.x = t.x;
    bone.translation.y = t.y;
    bone.translation.z = t.z;
    bone.scale.x = s.x;
    bone.scale.y = s.y;
    bone.scale.z = s.z;
  }
  // The pose is marked dirty even when no bone was written.
  instance.poseDirty = true;
}

void destroyFfxAnimation(FfxAnimation* animation) {
  // The destructor calls this function, and it leaves the animation with no tracks and no keys.
  animation->tracks.clear();
  animation->rotationKeys.clear();
  animation->vectorKeys.clear();
  animation->trackBoneCount = 0;
}
