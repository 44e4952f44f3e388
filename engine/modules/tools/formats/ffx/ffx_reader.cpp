/*
 * Turns a filled parse state into a Scene and wires that build into the archive loaders.
 * buildFfxScene first charges the budget for everything it will allocate. It then fills one Shape
 * with the bones, a fixed root transform and a single draw list, and for each part the position
 * and normal streams and the Batches. takeFfxTextures runs last and moves the texel blocks out of
 * the state. The four load entry points differ only in where the bytes come from, and each passes
 * the same kSteps table to the shared loader.
 */
#include "formats/ffx/ffx_reader.h"

#include "formats/ffx/ffx_load.h"

namespace {
// Where buildStreams writes one attribute: the three arrays of either a Mesh's positions or its
// normals.
struct SlotStreams {
  Array<SingleVertex>* singles;
  Array<InfluenceGroup>* groups;
  Array<WeightedVertex>* weighted;
};

// All three arrays are sized from the counts first, then filled in one pass with the running
// indices si, gi and ti, so each array ends exactly full; a single-influence vertex is given a w
// of 1.
void buildStreams(const FfxSlotInfluences& slots, SlotStreams out) {
  const FfxSlotStreamCounts counts = countFfxSlotStreams(slots);
  out.singles->reset(counts.singles);
  out.groups->reset(counts.groups);
  out.weighted->reset(counts.terms);
  int32_t si = 0, gi = 0, ti = 0;
  forEachFfxSlotStream(
      slots,
      [&](int32_t n, int32_t bone, float x, float y, float z) {
        (*out.singles)[si++] = {n, bone, {x, y, z, 1.0f}};
      },
      [&](int32_t n, int32_t count, int32_t first) {
        (*out.groups)[gi++] = {n, count, first};
      },
      [&](int32_t bone, float x, float y, float z, float w) {
        (*out.weighted)[ti++] = {bone, {x, y, z, w}};
      });
}

// Batch k gets the counts[k] triangles that follow the previous Batch's. For example, counts {3,
// 0, 2} give Batch 0 triangles 0 to 2, skip Batch 1 and give Batch 2 triangles 3 and 4. The first
// triangle of each stretch picks the texture and two-sidedness for all of it. Returns false, with
// the state's error set, when that texture index is out of range.
bool buildBatches(FfmParseState& state, const FfmPart& part, Mesh& mesh) {
  const Array<FfmTexture>& textures = state.textures;
  newBatchArray(part.materialGroupCount, &mesh);
  // Triangles run in material-group order, so each Batch takes the next stretch of them.
  Array<int32_t> counts(part.materialGroupCount);
  for (const FfmTriangle& t : part.triangles) ++counts[t.materialGroup];
  int32_t next = 0;
  for (int32_t k = 0; k < part.materialGroupCount; ++k) {
    Batch& batch = mesh.batches[k];
    batch.slots.reset(1);
    TextureSlot& slot = batch.slots[0];
    allocTriangles(counts[k], &batch);
    if (counts[k] == 0) {
      // Nothing to draw and no triangle to take the texture from: the slot is skipped.
      slot.skip = true;
      continue;
    }
    const FfmTriangle& first = part.triangles[next];
    const FfmStripGroup& group = part.stripGroups[first.stripGroup];
    if (first.textureIndex < 0 || first.textureIndex >= textures.count()) {
      // Strip group entries are 12 bytes apart, so strip group 3 sits 36 bytes past the table; the
      // reported offset is two bytes into that entry, counted from state.origin.
      size_t entry = static_cast<size_t>(state.modelOffset) + static_cast<size_t>(part.stripGroupOffset) +
                     12 * static_cast<size_t>(first.stripGroup);
      return refuse(&state.error, "strip group names a missing texture", state.origin + entry + 2);
    }
    slot.programSet = makeProgramSet();
    slot.lit = true;
    slot.twoSided = group.twoSided != 0;
    slot.textureIndex = first.textureIndex;
    const FfmTexture& texture = textures[first.textureIndex];
    for (int32_t i = 0; i < counts[k]; ++i) {
      copyFfxTriangle(part.triangles[next++], texture, batch.triangles[i]);
    }
  }
  return true;
}
}  // namespace

std::unique_ptr<Scene> buildFfxScene(FfmParseState& state) {
  // A Mesh takes its draw-list entry with it, a Batch of a material group its one texture slot.
  constexpr FfxSceneSizes kSizes = {sizeof(Mesh) + sizeof(int32_t),
                                    sizeof(Bone),
                                    sizeof(Texture),
                                    sizeof(Batch) + sizeof(TextureSlot),
                                    false,
                                    sizeof(SingleVertex),
                                    sizeof(InfluenceGroup),
                                    sizeof(WeightedVertex),
                                    sizeof(Triangle)};
  // On a refused charge nothing is allocated and null is returned.
  if (!chargeFfxScene(state, kSizes)) return nullptr;
  auto scene = std::make_unique<Scene>();
  scene->shapes.reset(1);
  Shape& shape = scene->shapes[0];
  initShape(&shape);
  newMeshArray(state.partCount, &shape);

  scene->bones.reset(state.boneCount);
  for (int32_t i = 0; i < state.boneCount; ++i) {
    const FfmBone& from = state.bones[i];
    Bone& to = scene->bones[i];
    to.parent = from.parent;
    quatFromEuler(&to.rotation, from.rotation[0], from.rotation[1], from.rotation[2]);
    to.translation = {from.translation[0], from.translation[1], from.translation[2], 0.0f};
    to.scale = {from.scale[0], from.scale[1], from.scale[2], 0.0f};
  }
  // Bone 0 is made the root whatever parent the file gives it.
  if (state.boneCount > 0) scene->bones[0].parent = -1;

  quatFromEuler(&scene->rootRotation, 3.1415927f, 0.0f, 0.0f);
  scene->rootTranslation = {0.0f, 0.0f, 0.0f, 0.0f};
  // Every model unit becomes 1/128 of a scene unit, after a half turn on the first Euler angle.
  scene->rootScale = {0.0078125f, 0.0078125f, 0.0078125f, 0.0f};

  shape.drawLists.reset(1);
  DrawList& list = shape.drawLists[0];
  list.meshIndices.reset(state.partCount);
  // A single draw list names each mesh once, in part order.
  for (int32_t k = 0; k < state.partCount; ++k) list.meshIndices[k] = k;

  for (int32_t k = 0; k < state.partCount; ++k) {
    const FfmPart& part = state.parts[k];
    Mesh& mesh = shape.meshes[k];
    buildStreams(part.positionSlots, {&mesh.singlePositions, &mesh.positionGroups, &mesh.weightedPositions});
    buildStreams(part.normalSlots, {&mesh.singleNormals, &mesh.normalGroups, &mesh.weightedNormals});
    if (!buildBatches(state, part, mesh)) return nullptr;
  }

  // This comes last, so a Batch that refuses leaves the state's textures in place.
  takeFfxTextures(state, scene->textures);
  return scene;
}

// Width and height are copied; afterwards the state keeps only moved-from pixel blocks.
void takeFfxTextures(FfmParseState& state, Array<Texture>& textures) {
  // The texel blocks move: the state is freed right after, and a copy of every texture would
  // double the work of a load.
  textures.reset(state.textures.count());
  for (int32_t i = 0; i < state.textures.count(); ++i) {
    FfmTexture& from = state.textures[i];
    Texture& to = textures[i];
    to.width = from.width;
    to.height = from.height;
    to.pixels = std::move(from.pixels);
  }
}

namespace {
// quorvane's steps: its own palette order and material groups, and a member that fails refuses
// the whole file.
constexpr FfxLoadSteps<Scene, FfxAnimation> kSteps = {nullptr, FfmGrouping::kMaterialGroups, buildFfxScene,
                                                      readFfaAnimation, FfxMemberFailure::kRefusesFile};
}  // namespace

std::unique_ptr<Scene> loadFfxSceneFromMembers(const FfxMembers& members, ReadError* error,
                                               DecodeBudget* budget) {
  return loadFfxMembersWith(members, error, kSteps, budget);
}

std::unique_ptr<Scene> loadFfxSceneFromImage(std::span<const uint8_t> image, ReadError* error) {
  return loadFfxMembersWith(findFfxMembers(image), error, kSteps);
}

std::unique_ptr<Scene> loadFfxSceneFromMemory(std::span<const uint8_t> file, ReadError* error) {
  return loadFfxMemoryWith(file, error, kSteps);
}

std::unique_ptr<Scene> readFfxFile(const char* path, OpenError* error, DecodeBudget* budget) {
  DecodeBudget own(kFfxDecodeLimit);
  // `own` lives until this call ends, so the load never outlives the budget it draws on.
  return loadFfxFileWith(path, error, kSteps, budget ? *budget : own);
}
