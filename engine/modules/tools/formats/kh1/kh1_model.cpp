#include "formats/kh1/kh1_model.h"

#include <algorithm>
#include <cstring>

#include "formats/kh1/kh1_textures.h"
#include "formats/program_set.h"

Array<uint8_t> kh1ModelCopy;
int32_t kh1ModelCopySize = 0;

namespace {
constexpr size_t kBoneRecordSize = 48;
constexpr size_t kMeshEntrySize = 16;
constexpr uint32_t kParentMask = 0x3FF;
constexpr uint32_t kNoParent = 1023;

// base + a signed offset read from the file, which must land inside the file.
bool offsetFrom(ByteReader& file, size_t base, int32_t offset, size_t* out) {
  int64_t at = static_cast<int64_t>(base) + offset;
  if (at < 0 || static_cast<uint64_t>(at) > file.size()) return file.fail("offset outside the file");
  *out = static_cast<size_t>(at);
  return true;
}

bool recordsInFile(ByteReader& file, size_t at, int32_t count, size_t recordSize, const char* why) {
  size_t bytes;
  if (count < 0 || !checkedMul(static_cast<size_t>(count), recordSize, &bytes) || !file.inRange(at, bytes))
    return file.fail(why);
  return true;
}

bool parseImage(Scene* scene, ByteReader& file) {
  if (file.size() > INT32_MAX) return file.fail("file too large");
  size_t model, table, texels, palettes, bones;
  if (!offsetFrom(file, 0, file.i32At(4), &model)) return false;
  kh1Mark(file, model);
  int32_t tableOffset = file.i32At(model + 8);
  uint32_t tableSize = file.u32At(model + 12);
  int32_t texelOffset = file.i32At(model + 16);
  int32_t paletteOffset = file.i32At(model + 24);
  int32_t boneOffset = file.i32At(model + 32);
  if (!offsetFrom(file, model, tableOffset, &table) || !offsetFrom(file, model, texelOffset, &texels) ||
      !offsetFrom(file, model, paletteOffset, &palettes) || !offsetFrom(file, model, boneOffset, &bones))
    return false;
  kh1Mark(file, bones);
  int32_t boneCount = file.i32At(bones);
  int32_t boneTableOffset = file.i32At(bones + 4);
  int32_t entryCount = file.i32At(bones + 12);
  size_t boneTable;
  if (!offsetFrom(file, bones, boneTableOffset, &boneTable)) return false;
  return readKh1Bones(scene, file, boneTable, boneCount) &&
         buildKh1Meshes(scene, file, bones + 16, entryCount) &&
         readKh1Textures(scene->textures, scene->palettes, file, tableSize, table, texels, palettes);
}

// Fills the Scene; on a refusal the bone map is as it was. `copySize` is the byte count the
// motion engine takes from the file, kept within the file.
bool parseKept(Scene* scene, std::span<const uint8_t> image, ReadError* error, int32_t* copySize) {
  // A rejected file must leave nothing behind, the bone map included.
  const Kh1BoneMap saved = kh1BoneMap;
  ByteReader file(image);
  if (!parseImage(scene, file)) {
    kh1BoneMap = saved;
    return refuse(error, file.error(), file.errorOffset());
  }
  // The motion engine copies this many bytes out of the copy, so keep it within it.
  int64_t bytes = int64_t{file.i32At(8)} - file.i32At(4);
  *copySize = static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, static_cast<int64_t>(image.size())));
  return true;
}
}  // namespace

bool parseMdls(Scene* scene, std::span<const uint8_t> image, ReadError* error) {
  int32_t copySize;
  if (!parseKept(scene, image, error, &copySize)) return false;
  kh1ModelCopy = Array<uint8_t>::uninitialised(static_cast<int32_t>(image.size()));
  if (!image.empty()) std::memcpy(kh1ModelCopy.data(), image.data(), image.size());
  kh1ModelCopySize = copySize;
  return true;
}

bool parseMdls(Scene* scene, Array<uint8_t>&& image, ReadError* error) {
  int32_t copySize;
  if (!parseKept(scene, {image.data(), image.size()}, error, &copySize)) return false;
  kh1ModelCopy = std::move(image);
  kh1ModelCopySize = copySize;
  return true;
}

std::unique_ptr<Scene> readMdls(std::span<const uint8_t> image, ReadError* error) {
  auto scene = std::make_unique<Scene>();
  if (!parseMdls(scene.get(), image, error)) return nullptr;
  return scene;
}

std::unique_ptr<Scene> readMdls(Array<uint8_t>&& image, ReadError* error) {
  auto scene = std::make_unique<Scene>();
  if (!parseMdls(scene.get(), std::move(image), error)) return nullptr;
  return scene;
}

bool readKh1Bones(Scene* scene, ByteReader& file, size_t boneTable, int32_t boneCount) {
  if (!recordsInFile(file, boneTable, boneCount, kBoneRecordSize, "bone table outside the file"))
    return false;
  scene->bones.reset(boneCount);
  for (int32_t i = 0; i < boneCount; ++i) {
    size_t at = boneTable + static_cast<size_t>(i) * kBoneRecordSize;
    kh1Mark(file, at);
    Bone& bone = scene->bones[i];
    bone.scale.x = file.f32At(at);
    bone.scale.y = file.f32At(at + 4);
    bone.scale.z = file.f32At(at + 8);
    quatFromEuler(&bone.rotation, file.f32At(at + 16), file.f32At(at + 20), file.f32At(at + 24));
    bone.translation.x = file.f32At(at + 32);
    bone.translation.y = file.f32At(at + 36);
    bone.translation.z = file.f32At(at + 40);
    uint32_t parent = file.u32At(at + 44) & kParentMask;
    bone.parent = parent == kNoParent ? -1 : static_cast<int32_t>(parent);
  }
  return file.ok();
}

bool buildKh1Meshes(Scene* scene, ByteReader& file, size_t entryTable, int32_t entryCount) {
  if (!recordsInFile(file, entryTable, entryCount, kMeshEntrySize, "mesh entries outside the file"))
    return false;
  int32_t meshCount = 0;
  for (int32_t e = 0; e < entryCount; ++e)
    meshCount = std::max<int32_t>(meshCount, file.u8At(entryTable + e * kMeshEntrySize + 1) + 1);

  scene->shapes.reset(1);
  Shape& shape = scene->shapes[0];
  initShape(&shape);
  newMeshArray(meshCount, &shape);

  Array<Kh1PartBuild> parts(entryCount);
  DecodeBudget budget = kh1DecodeBudget(file.size());
  for (int32_t e = 0; e < entryCount; ++e) {
    size_t at = entryTable + e * kMeshEntrySize;
    kh1Mark(file, at);
    Kh1PartBuild& part = parts[e];
    part.secondPass = file.u8At(at) != 0;
    part.meshIndex = file.u8At(at + 1);
    part.flag = file.u16At(at + 2) == 1;
    part.textureIndex = file.i32At(at + 4);
    size_t chain;
    if (!offsetFrom(file, entryTable, file.i32At(at + 12), &chain)) return false;
    if (!decodeKh1Packets(file, chain, part, budget)) return false;
  }

  shape.drawLists.reset(1);
  shape.drawLists[0].meshIndices.reset(meshCount);
  for (int32_t i = 0; i < meshCount; ++i) shape.drawLists[0].meshIndices[i] = i;
  for (int32_t i = 0; i < meshCount; ++i) buildKh1Mesh(&shape, i, parts.data(), parts.count());
  return true;
}

void buildKh1Mesh(Shape* shape, int32_t meshIndex, const Kh1PartBuild* parts, int32_t partCount) {
  Mesh& mesh = shape->meshes[meshIndex];
  int32_t batchCount = 0, vertexCount = 0, termCount = 0;
  for (int32_t p = 0; p < partCount; ++p) {
    if (parts[p].meshIndex != meshIndex) continue;
    ++batchCount;
    vertexCount += parts[p].vertices.count();
    for (const Kh1Vertex& v : parts[p].vertices) termCount += v.influenceCount;
  }
  newBatchArray(batchCount, &mesh);
  allocWeightedPositions(vertexCount, termCount, &mesh);

  int32_t batch = 0, base = 0, term = 0;
  for (int32_t p = 0; p < partCount; ++p) {
    const Kh1PartBuild& part = parts[p];
    if (part.meshIndex != meshIndex) continue;
    Batch& b = mesh.batches[batch++];
    b.slots.reset(1);
    TextureSlot& slot = b.slots[0];
    slot.textureIndex = part.textureIndex;
    slot.secondPass = part.secondPass != 0;
    slot.programSet = makeProgramSet();

    allocTriangles(part.triangles.count(), &b);
    for (int32_t t = 0; t < part.triangles.count(); ++t) {
      const Kh1StripTriangle& from = part.triangles[t];
      Triangle& to = b.triangles[t];
      for (int c = 0; c < 3; ++c) {
        to.positions[c] = from.vertexIndex[c] + base;
        to.u[c] = from.u[c];
        to.v[c] = from.v[c];
        std::memset(to.colours[c], 255, 4);
      }
    }

    for (int32_t v = 0; v < part.vertices.count(); ++v) {
      const Kh1Vertex& vertex = part.vertices[v];
      mesh.positionGroups[base + v] = {base + v, vertex.influenceCount, term};
      for (int32_t k = 0; k < vertex.influenceCount; ++k, ++term) {
        const Kh1Influence& in = vertex.influences[k];
        mesh.weightedPositions[term].bone = in.bone;
        mesh.weightedPositions[term].value = {in.x, in.y, in.z, in.weight};
      }
    }
    base += part.vertices.count();
  }
}

std::optional<std::string> kh1CompanionPath(std::string_view modelPath) {
  size_t dot = modelPath.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string path(modelPath.substr(0, dot));
  path += ".mset";
  return path;
}
