/*
 * Builds a Scene from a filled parse state, working out the per-vertex influence streams and the
 * triangle coordinates in place. buildFfxScene makes one Shape with the bones, a fixed root
 * transform and one draw list over all meshes. For each part it then fills the position and normal
 * streams through buildStreams and the Batches through buildBatches, and returns null when one
 * refuses. The texel blocks move into the Scene only after every part has succeeded.
 */
#include "formats/ffx/ffx_reader.h"

namespace {
struct SlotStreams {
  Array<SingleVertex>* singles;
  Array<InfluenceGroup>* groups;
  Array<WeightedVertex>* weighted;
};

// Makes two passes over the slots. The first counts single-influence slots, group slots and their
// terms, so each array is sized once; the second fills them with running indices. A slot of any
// other size, zero included, becomes a group with that many terms.
void buildStreams(const FfxSlotInfluences& slots, SlotStreams out) {
  int32_t singles = 0, groups = 0, terms = 0;
  for (int32_t n = 0; n < slots.count(); ++n) {
    auto count = static_cast<int32_t>(slots.slot(n).size());
    if (count == 1) {
      ++singles;
    } else {
      ++groups;
      terms += count;
    }
  }
  out.singles->reset(singles);
  out.groups->reset(groups);
  out.weighted->reset(terms);
  int32_t si = 0, gi = 0, ti = 0;
  for (int32_t n = 0; n < slots.count(); ++n) {
    std::span<const FfxInfluence> s = slots.slot(n);
    if (s.size() == 1) {
      SingleVertex& v = (*out.singles)[si++];
      v.vertex = n;
      v.bone = s[0].bone;
      v.value = {static_cast<float>(s[0].x), static_cast<float>(s[0].y), static_cast<float>(s[0].z), 1.0f};
      continue;
    }
    (*out.groups)[gi++] = {n, static_cast<int32_t>(s.size()), ti};
    for (const FfxInfluence& in : s) {
      WeightedVertex& v = (*out.weighted)[ti++];
      // Weights are stored in ten-thousandths: 2500 gives a w of 0.25, so an x of 100 is stored as
      // 25 with w 0.25.
      auto w = static_cast<float>(static_cast<float>(in.weight) / 10000.0);
      v.bone = in.bone;
      v.value = {static_cast<float>(in.x) * w, static_cast<float>(in.y) * w, static_cast<float>(in.z) * w, w};
    }
  }
}

bool buildBatches(FfmParseState& state, const FfmPart& part, Mesh& mesh) {
  const Array<FfmTexture>& textures = state.textures;
  newBatchArray(part.materialGroupCount, &mesh);
  // Triangles run in material-group order, so each Batch takes the next stretch of them.
  Array<int32_t> counts(part.materialGroupCount);
  for (const FfmTriangle& t : part.triangles) ++counts[t.materialGroup];
  int32_t next = 0;
  // Each Batch takes the next counts[k] triangles, and its first triangle sets the texture and
  // two-sidedness for the whole stretch.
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
      size_t entry = static_cast<size_t>(state.modelOffset) + static_cast<size_t>(part.stripGroupOffset) +
                     12 * static_cast<size_t>(first.stripGroup);
      return refuse(&state.error, "strip group names a missing texture", state.origin + entry + 2);
    }
    slot.programSet = makeProgramSet();
    slot.lit = true;
    slot.twoSided = group.twoSided != 0;
    slot.textureIndex = first.textureIndex;
    const FfmTexture& texture = textures[first.textureIndex];
    auto width = static_cast<float>(static_cast<uint32_t>(texture.width));
    auto height = static_cast<float>(static_cast<uint32_t>(texture.height));
    for (int32_t i = 0; i < counts[k]; ++i) {
      const FfmTriangle& from = part.triangles[next++];
      Triangle& to = batch.triangles[i];
      for (int c = 0; c < 3; ++c) {
        to.positions[c] = from.positions[c];
        to.normals[c] = from.normals[c];
        // Texel coordinates become fractions of the texture's size: a u of 64 on a texture 256
        // wide gives 0.25.
        to.u[c] = static_cast<float>(from.u[c]) / width;
        to.v[c] = static_cast<float>(from.v[c]) / height;
      }
    }
  }
  return true;
}
}  // namespace

// The display names of the four animation groups, in order.
const char* const kFfxGroupNames[4] = {"Field animations", "Field battle animations", "Water animations",
                                       "Water battle animations"};

std::unique_ptr<Scene> buildFfxScene(FfmParseState& state) {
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
  // Bone 0 becomes the root whatever parent the file gives it.
  if (state.boneCount > 0) scene->bones[0].parent = -1;

  quatFromEuler(&scene->rootRotation, 3.1415927f, 0.0f, 0.0f);
  scene->rootTranslation = {0.0f, 0.0f, 0.0f, 0.0f};
  // Model units shrink to 1/128 of a scene unit, after a half turn on the first Euler angle.
  scene->rootScale = {0.0078125f, 0.0078125f, 0.0078125f, 0.0f};

  shape.drawLists.reset(1);
  DrawList& list = shape.drawLists[0];
  list.meshIndices.reset(state.partCount);
  for (int32_t k = 0; k < state.partCount; ++k) list.meshIndices[k] = k;

  for (int32_t k = 0; k < state.partCount; ++k) {
    const FfmPart& part = state.parts[k];
    Mesh& mesh = shape.meshes[k];
    buildStreams(part.positionSlots, {&mesh.singlePositions, &mesh.positionGroups, &mesh.weightedPositions});
    buildStreams(part.normalSlots, {&mesh.singleNormals, &mesh.normalGroups, &mesh.weightedNormals});
    if (!buildBatches(state, part, mesh)) return nullptr;
  }

  // The texel blocks move into the Scene: the state is freed right after, and a copy of every
  // texture would double the work of a load.
  scene->textures.reset(state.textures.count());
  for (int32_t i = 0; i < state.textures.count(); ++i) {
    FfmTexture& from = state.textures[i];
    Texture& to = scene->textures[i];
    to.width = from.width;
    to.height = from.height;
    to.pixels = std::move(from.pixels);
  }
  return scene;
}
