/*
 * Locates and checks the sections of a model file and decodes its mesh entries into part builds.
 * readKh1Layout follows the header's signed offsets, each relative to its own section, and checks
 * only that each lands in the file. Table sizes are checked when their counts are used, by
 * kh1BoneTableFits and recordsInFile. decodeKh1Parts decodes each entry's chain in entry order, so
 * kh1BoneMap carries over between entries. chargeKh1Meshes then charges the budget for the meshes
 * built from those parts.
 */
#include "formats/kh1/kh1_layout.h"

#include <algorithm>

namespace {
constexpr size_t kBoneRecordSize = 48;
constexpr size_t kMeshEntrySize = 16;
constexpr size_t kMeshEntryTableStart = 16;  // from the bone block
constexpr uint32_t kParentMask = 0x3FF;
constexpr uint32_t kNoParent = 1023;

// base + a signed offset read from the file, which must land inside the file.
bool offsetFrom(ByteReader& file, size_t base, int32_t offset, size_t* out) {
  // The sum is taken in int64 so that a negative offset cannot wrap; the end of the file itself is
  // allowed. Base 100 with offset -200 gives -100 and fails.
  int64_t at = static_cast<int64_t>(base) + offset;
  if (at < 0 || static_cast<uint64_t>(at) > file.size()) return file.fail("offset outside the file");
  *out = static_cast<size_t>(at);
  return true;
}

bool recordsInFile(ByteReader& file, size_t at, int32_t count, size_t recordSize, const char* why) {
  size_t bytes;
  // Rejects a negative count, and a byte size that overflows, before checking the range.
  if (count < 0 || !checkedMul(static_cast<size_t>(count), recordSize, &bytes) || !file.inRange(at, bytes))
    return file.fail(why);
  return true;
}

bool influenceBonesInSkeleton(ByteReader& file, const Kh1PartBuild& part, int32_t boneCount) {
  for (const Kh1Vertex& v : part.vertices)
    for (int32_t k = 0; k < v.influenceCount; ++k)
      if (v.influences[k].bone < 0 || v.influences[k].bone >= boneCount)
        return file.fail("influence bone outside the skeleton");
  return true;
}
}  // namespace

bool readKh1Layout(ByteReader& file, Kh1ModelLayout* layout) {
  // After this check, every in-file offset also fits an int32.
  if (file.size() > INT32_MAX) return file.fail("file too large");
  size_t model, bones;
  // The model section's offset is relative to the file start, its section offsets to the model
  // section, and the bone table to the bone block.
  if (!offsetFrom(file, 0, file.i32At(4), &model)) return false;
  kh1Mark(file, model);
  int32_t tableOffset = file.i32At(model + 8);
  layout->textureTableSize = file.u32At(model + 12);
  int32_t texelOffset = file.i32At(model + 16);
  int32_t paletteOffset = file.i32At(model + 24);
  int32_t boneOffset = file.i32At(model + 32);
  if (!offsetFrom(file, model, tableOffset, &layout->textureTable) ||
      !offsetFrom(file, model, texelOffset, &layout->texels) ||
      !offsetFrom(file, model, paletteOffset, &layout->palettes) ||
      !offsetFrom(file, model, boneOffset, &bones))
    return false;
  kh1Mark(file, bones);
  layout->boneCount = file.i32At(bones);
  int32_t boneTableOffset = file.i32At(bones + 4);
  layout->entryCount = file.i32At(bones + 12);
  layout->entryTable = bones + kMeshEntryTableStart;
  return offsetFrom(file, bones, boneTableOffset, &layout->boneTable);
}

bool kh1BoneTableFits(ByteReader& file, size_t boneTable, int32_t boneCount) {
  return recordsInFile(file, boneTable, boneCount, kBoneRecordSize, "bone table outside the file");
}

Kh1BoneRecord readKh1BoneRecord(ByteReader& file, size_t boneTable, int32_t index) {
  // Expects the table already checked by kh1BoneTableFits, as readKh1BonesWith does.
  const size_t at = boneTable + static_cast<size_t>(index) * kBoneRecordSize;
  kh1Mark(file, at);
  Kh1BoneRecord r;
  for (int a = 0; a < 3; ++a) {
    r.scale[a] = file.f32At(at + 4 * a);
    r.rotation[a] = file.f32At(at + 16 + 4 * a);
    r.translation[a] = file.f32At(at + 32 + 4 * a);
  }
  uint32_t parent = file.u32At(at + 44) & kParentMask;
  r.parent = parent == kNoParent ? -1 : static_cast<int32_t>(parent);
  return r;
}

bool decodeKh1Parts(ByteReader& file, size_t entryTable, int32_t entryCount, int32_t boneCount,
                    Array<Kh1PartBuild>& parts, int32_t* meshCount, DecodeBudget& budget) {
  if (!recordsInFile(file, entryTable, entryCount, kMeshEntrySize, "mesh entries outside the file"))
    return false;
  *meshCount = 0;
  // Mesh indices 0 and 2 give 3 meshes, with mesh 1 holding no parts; no entries give 0.
  for (int32_t e = 0; e < entryCount; ++e)
    *meshCount = std::max<int32_t>(*meshCount, file.u8At(entryTable + e * kMeshEntrySize + 1) + 1);

  // The charge is taken before the array is allocated.
  if (!budget.take(static_cast<uint64_t>(entryCount), sizeof(Kh1PartBuild))) return file.fail(kOverBudget);
  parts.reset(entryCount);
  for (int32_t e = 0; e < entryCount; ++e) {
    size_t at = entryTable + e * kMeshEntrySize;
    kh1Mark(file, at);
    Kh1PartBuild& part = parts[e];
    // A nonzero byte 0 sets secondPass, byte 1 is the mesh index, and word +4 is the texture.
    part.secondPass = file.u8At(at) != 0;
    part.meshIndex = file.u8At(at + 1);
    part.flag = file.u16At(at + 2) == 1;
    part.textureIndex = file.i32At(at + 4);
    size_t chain;
    // A chain offset is relative to the entry table, not to its own entry.
    if (!offsetFrom(file, entryTable, file.i32At(at + 12), &chain)) return false;
    if (!decodeKh1Packets(file, chain, part, budget)) return false;
    if (!influenceBonesInSkeleton(file, part, boneCount)) return false;
  }
  return true;
}

Kh1MeshTotals kh1MeshTotals(const Kh1PartBuild* parts, int32_t partCount, int32_t meshIndex) {
  Kh1MeshTotals totals;
  forEachKh1MeshPart(parts, partCount, meshIndex, [&](const Kh1PartBuild& part, int32_t) {
    ++totals.parts;
    // Vertex and triangle totals sum each part's arrays, and influences sum each vertex's count.
    totals.vertices += part.vertices.count();
    totals.triangles += part.triangles.count();
    for (const Kh1Vertex& v : part.vertices) totals.influences += v.influenceCount;
  });
  return totals;
}

bool chargeKh1Meshes(ByteReader& file, const Array<Kh1PartBuild>& parts, int32_t meshCount,
                     const Kh1MeshSizes& sizes, DecodeBudget& budget) {
  // Every part belongs to one of the meshes, so the whole is the sum over the parts.
  uint64_t vertices = 0, influences = 0, triangles = 0;
  for (const Kh1PartBuild& part : parts) {
    vertices += static_cast<uint64_t>(part.vertices.count());
    triangles += static_cast<uint64_t>(part.triangles.count());
    for (const Kh1Vertex& v : part.vertices) influences += static_cast<uint64_t>(v.influenceCount);
  }
  // Stops at the first charge the budget refuses, leaving the later ones uncharged.
  const bool fits = budget.take(static_cast<uint64_t>(meshCount), sizes.mesh) &&
                    budget.take(static_cast<uint64_t>(parts.count()), sizes.batch) &&
                    budget.take(vertices, sizes.group) && budget.take(influences, sizes.term) &&
                    budget.take(triangles, sizes.triangle);
  return fits || file.fail(kOverBudget);
}
