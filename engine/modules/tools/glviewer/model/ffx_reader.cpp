/*
 * Turns a parsed archive's model and animation members into this edition's Scene and
 * BoneAnimation. buildFfxScene copies the bones and sets a fixed root placement. For each part it
 * unpacks the position and normal slots into single, grouped and weighted vertex streams, and cuts
 * the triangles into one Batch per strip group. readFfaAnimation reads nine channels per bone from
 * one channel reader, charging the decode budget as it goes. Both go into kSteps, which the three
 * load functions pass to the shared loaders.
 */
#include "glviewer/model/ffx_reader.h"

#include <optional>

#include "formats/ffx/ffx_load.h"
#include "formats/ffx/ffx_reader.h"
#include "formats/file_kinds.h"
#include "glviewer/model/palette.h"

namespace glviewer {

namespace {

// Sizes the three arrays from a first count of the slots, then fills them as forEachFfxSlotStream
// reports each kind. The running indices si, gi and ti depend on that walk giving exactly the
// counts countFfxSlotStreams gave, since nothing here checks them against the sizes.
void buildStreams(const FfxSlotInfluences& slots, Array<SingleVertex>& singles, Array<InfluenceGroup>& groups,
                  Array<WeightedVertex>& weighted) {
  const FfxSlotStreamCounts counts = countFfxSlotStreams(slots);
  singles.reset(counts.singles);
  groups.reset(counts.groups);
  weighted.reset(counts.terms);
  size_t si = 0, gi = 0, ti = 0;
  forEachFfxSlotStream(
      slots,
      [&](int32_t n, int32_t bone, float x, float y, float z) {
        singles[si++] = {n, bone, {x, y, z}};
      },
      [&](int32_t n, int32_t count, int32_t first) {
        groups[gi++] = {n, count, first};
      },
      [&](int32_t bone, float x, float y, float z, float w) {
        weighted[ti++] = {bone, {x, y, z}, w};
      });
}

// One Batch a strip group, even where neighbours share their texture and flags. The triangles run
// in strip-group order, so each Batch takes the next stretch of them.
bool buildBatches(const FfmPart& part, const Array<FfmTexture>& textures, Mesh& mesh) {
  newBatchArray(part.stripGroupCount, &mesh);
  Array<int32_t> counts(part.stripGroupCount);
  for (const FfmTriangle& t : part.triangles) ++counts[static_cast<size_t>(t.stripGroup)];
  // next walks part.triangles across all groups, so group g takes the counts[g] triangles after
  // those of earlier groups. With counts {2, 0, 3}, group 0 takes triangles 0 to 1, group 1 none,
  // and group 2 takes 2 to 4.
  size_t next = 0;
  for (int32_t g = 0; g < part.stripGroupCount; ++g) {
    const FfmStripGroup& group = part.stripGroups[static_cast<size_t>(g)];
    Batch& batch = mesh.batches[static_cast<size_t>(g)];
    batch.programSet = makeProgramSet();
    batch.lit = true;
    batch.twoSided = group.twoSided != 0;
    batch.secondPass = false;
    batch.textureIndex = group.textureIndex;
    const int32_t count = counts[static_cast<size_t>(g)];
    batch.triangles.reset(count);
    // An empty group stays as a Batch with no triangles, and its texture index is not checked. A
    // bad index fails the load only when the group has triangles.
    if (count == 0) continue;
    // The coordinates are divided by the size of the texture the group names.
    if (group.textureIndex < 0 || group.textureIndex >= textures.count()) return false;
    const FfmTexture& texture = textures[static_cast<size_t>(group.textureIndex)];
    for (Triangle& to : batch.triangles) copyFfxTriangle(part.triangles[next++], texture, to);
  }
  return true;
}

std::unique_ptr<AnimationChannel> readChannel(FfaChannelReader& reader, int32_t k, int32_t frames,
                                              DecodeBudget* budget) {
  switch (reader.nextSelector()) {
    case kFfaZero:
      // convertFfaValue takes the channel's place k within the bone as well as the stored value.
      // The zero and default selectors read no data and pass the stored values 0 and 4096.
      return std::make_unique<ConstantChannel>(convertFfaValue(k, 0.0f));
    case kFfaDefault:
      return std::make_unique<ConstantChannel>(convertFfaValue(k, 4096.0f));
    case kFfaConstant: {
      int16_t value;
      if (!reader.readConstant(&value)) return nullptr;
      return std::make_unique<ConstantChannel>(convertFfaValue(k, value));
    }
    case kFfaKeyed: {
      // One key a frame.
      if (budget && !budget->take(static_cast<uint64_t>(frames), sizeof(ChannelKey))) return nullptr;
      auto keyed = std::make_unique<KeyframeChannel>(frames);
      ChannelKey* keys = keyed->keys.data();
      if (!reader.readKeys([&](int32_t i, float total) { keys[i].value = convertFfaValue(k, total); }))
        return nullptr;
      return keyed;
    }
    default:  // the selector words ran out
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<Scene> buildFfxScene(FfmParseState& state) {
  constexpr FfxSceneSizes kSizes = {
      sizeof(Mesh),         sizeof(Bone),           sizeof(Texture),        sizeof(Batch),   true,
      sizeof(SingleVertex), sizeof(InfluenceGroup), sizeof(WeightedVertex), sizeof(Triangle)};
  if (!chargeFfxScene(state, kSizes)) return nullptr;
  auto scene = std::make_unique<Scene>();
  scene->meshSets.reset(1);
  SceneMeshSet& meshSet = scene->meshSets[0];
  newMeshArray(state.partCount, &meshSet);

  scene->bones.reset(state.boneCount);
  for (int32_t i = 0; i < state.boneCount; ++i) {
    const FfmBone& from = state.bones[static_cast<size_t>(i)];
    Bone& to = scene->bones[static_cast<size_t>(i)];
    to.parent = from.parent;
    to.translation = {from.translation[0], from.translation[1], from.translation[2]};
    to.rotation = {from.rotation[0], from.rotation[1], from.rotation[2]};
    to.scale = {from.scale[0], from.scale[1], from.scale[2]};
  }
  // Bone 0 is made a root whatever parent the file gives it.
  if (state.boneCount > 0) scene->bones[0].parent = -1;

  // Every scene from this format gets the same root: a half-turn about x and a scale of 1/128 on
  // each axis.
  scene->rootRotation = {3.1415927f, 0.0f, 0.0f};
  scene->rootTranslation = {0.0f, 0.0f, 0.0f};
  scene->rootScale = {0.0078125f, 0.0078125f, 0.0078125f};

  for (int32_t k = 0; k < state.partCount; ++k) {
    const FfmPart& part = state.parts[static_cast<size_t>(k)];
    Mesh& mesh = meshSet.meshes[static_cast<size_t>(k)];
    buildStreams(part.positionSlots, mesh.singlePositions, mesh.positionGroups, mesh.weightedPositions);
    buildStreams(part.normalSlots, mesh.singleNormals, mesh.normalGroups, mesh.weightedNormals);
    if (!buildBatches(part, state.textures, mesh)) return nullptr;
  }
  // The textures move out of the state only after every Batch has checked its index against
  // state.textures.
  takeFfxTextures(state, scene->textures);
  return scene;
}

std::unique_ptr<BoneAnimation> readFfaAnimation(int32_t index, FfaContext& context) {
  FfaChannelReader reader;
  if (!reader.open(context, index)) return nullptr;
  const int32_t frames = reader.frameCount();
  const int32_t bones = reader.boneCount();
  // The animation and every channel object up front; the keys of a keyed channel as it is read.
  DecodeBudget* budget = context.budget;
  // Charges one BoneAnimation and, for each of the bones × 9 channels, a pointer plus a
  // KeyframeChannel. For example, 20 bones charge 180 such pairs before any channel is read.
  if (budget && (!budget->take(1, sizeof(BoneAnimation)) ||
                 !budget->take(static_cast<uint64_t>(bones) * kChannelsPerBone,
                               sizeof(std::unique_ptr<AnimationChannel>) + sizeof(KeyframeChannel)))) {
    refuse(context.error, kOverBudget, context.origin);
    return nullptr;
  }
  auto animation = std::make_unique<BoneAnimation>();
  animation->length = static_cast<float>(frames);
  allocChannels(bones, animation.get());
  for (size_t c = 0; c < animation->channels.size(); ++c) {
    // c % 9 is the channel's place within its bone, so c = 14 is bone 1's channel 5.
    animation->channels[c] = readChannel(reader, static_cast<int32_t>(c % kChannelsPerBone), frames, budget);
    if (!animation->channels[c]) {
      // Over budget is reported only when the budget refused; a channel that fails on its data
      // sets no error here.
      if (budget && budget->refused()) refuse(context.error, kOverBudget, context.origin);
      return nullptr;
    }
  }
  prepareChannels(animation.get());
  return animation;
}

namespace {
// This edition's steps: its palette order and one Batch a strip group; a member that fails leaves
// its group empty, an animation that fails a null entry.
constexpr FfxLoadSteps<Scene, BoneAnimation> kSteps = {reorderClut, FfmGrouping::kStripGroups, buildFfxScene,
                                                       readFfaAnimation, FfxMemberFailure::kLeavesGap};
}  // namespace

std::unique_ptr<Scene> loadFfxSceneFromMembers(const FfxMembers& members, ReadError* error,
                                               DecodeBudget* budget) {
  return loadFfxMembersWith(members, error, kSteps, budget);
}

std::unique_ptr<Scene> loadFfxSceneFromMemory(std::span<const uint8_t> file) {
  return loadFfxMemoryWith(file, nullptr, kSteps);
}

std::unique_ptr<Scene> loadFfxScene(const char* path, OpenError* error, DecodeBudget* budget) {
  // own is used only when no budget is passed, and it lasts for the whole call.
  DecodeBudget own(kFfxDecodeLimit);
  return loadFfxFileWith(path, error, kSteps, budget ? *budget : own);
}

bool FfxHandler::accepts(const char* path) {
  return ffxAccepts(path);
}

std::unique_ptr<Scene> FfxHandler::load(const char* path, OpenError* error, DecodeBudget& budget) {
  return loadFfxScene(path, error, &budget);
}

size_t FfxHandler::decodeLimit() const {
  return kFfxDecodeLimit;
}

int32_t FfxHandler::fileKind(const char* path) {
  return ffxFileKind(path);
}

}  // namespace glviewer
