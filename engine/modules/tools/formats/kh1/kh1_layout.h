#pragma once
// The frame of a Kingdom Hearts ".MDLS" file that both viewers read alike: the header's sections,
// the bone records, the mesh entries decoded into part builds, and the order of the reading steps.
// Each viewer builds its own bones and meshes from these.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/kh1/kh1_chain.h"
#include "formats/kh1/kh1_textures.h"
#include "formats/read_error.h"

// What one load may hold, the model copy and the motions included, whatever the size of its files:
// eight times the largest file (the console held each in 32 MiB). Every 16 bytes of packets may give
// a decoded vertex of 476 bytes with its triangle, group and term, texels expand 4 to 1 and palettes
// 2 to 1, and entries may share a chain, so a small file could otherwise ask for far more.
constexpr size_t kKh1DecodeLimit = size_t{256} << 20;

// Where the parts of a model file lie, as byte offsets into the whole file.
struct Kh1ModelLayout {
  uint32_t textureTableSize = 0;  // 16 bytes a texture
  size_t textureTable = 0;
  size_t texels = 0;
  size_t palettes = 0;
  int32_t boneCount = 0;
  size_t boneTable = 0;
  int32_t entryCount = 0;
  size_t entryTable = 0;
};

// Reads the model section's offsets and the bone block's counts; false, with the reason in
// `file`, when an offset falls outside the file.
bool readKh1Layout(ByteReader& file, Kh1ModelLayout* layout);

// One 48-byte bone record as stored: the Euler angles as they are, the parent from the low 10
// bits of its word (1023 gives -1).
struct Kh1BoneRecord {
  float scale[3];
  float rotation[3];
  float translation[3];
  int32_t parent;
};
// False, failing `file`, when the table of boneCount records does not lie inside the file.
bool kh1BoneTableFits(ByteReader& file, size_t boneTable, int32_t boneCount);
Kh1BoneRecord readKh1BoneRecord(ByteReader& file, size_t boneTable, int32_t index);

// Reads the bone table into the Scene's bones, charged to `budget`: `setBone`(bone, record) makes
// each of the edition's Bones from its stored record. False, failing `file`, when the table does not
// lie inside the file or the budget cannot hold the bones.
template <class SceneT, class SetBone>
bool readKh1BonesWith(SceneT* scene, ByteReader& file, size_t boneTable, int32_t boneCount,
                      DecodeBudget& budget, SetBone&& setBone) {
  if (!kh1BoneTableFits(file, boneTable, boneCount)) return false;
  if (!budget.take(static_cast<uint64_t>(boneCount), sizeof(scene->bones[0]))) return file.fail(kOverBudget);
  scene->bones.reset(boneCount);
  for (int32_t i = 0; i < boneCount; ++i)
    setBone(scene->bones[static_cast<size_t>(i)], readKh1BoneRecord(file, boneTable, i));
  return file.ok();
}

// Decodes every mesh entry's record chain into `parts` (one per entry, in entry order), charged to
// `budget`, and gives the mesh count, 1 + the largest mesh index (0 without entries). Refuses an
// entry whose chain fails and an influence whose bone lies outside the skeleton of boneCount bones,
// so the skinning can index the bones with every influence.
bool decodeKh1Parts(ByteReader& file, size_t entryTable, int32_t entryCount, int32_t boneCount,
                    Array<Kh1PartBuild>& parts, int32_t* meshCount, DecodeBudget& budget);

// The parts of mesh `meshIndex`, in entry order, each with the number of vertices that the
// mesh's earlier parts hold (the base its triangles are rebased by).
template <class Visit>
void forEachKh1MeshPart(const Kh1PartBuild* parts, int32_t partCount, int32_t meshIndex, Visit&& visit) {
  int32_t base = 0;
  for (int32_t p = 0; p < partCount; ++p) {
    if (parts[p].meshIndex != meshIndex) continue;
    visit(parts[p], base);
    base += parts[p].vertices.count();
  }
}

struct Kh1MeshTotals {
  int32_t parts = 0;
  int32_t vertices = 0;
  int32_t influences = 0;
  int32_t triangles = 0;
};
Kh1MeshTotals kh1MeshTotals(const Kh1PartBuild* parts, int32_t partCount, int32_t meshIndex);

// What the records of an edition's meshes take: a Mesh (with what its holder keeps for it), a
// Batch a part, an influence group a vertex, a weighted term an influence and a Triangle a strip
// triangle.
struct Kh1MeshSizes {
  size_t mesh, batch, group, term, triangle;
};
// Charges `budget` for the meshes that `parts` make; false, failing `file`, when it cannot hold them.
bool chargeKh1Meshes(ByteReader& file, const Array<Kh1PartBuild>& parts, int32_t meshCount,
                     const Kh1MeshSizes& sizes, DecodeBudget& budget);

// Decodes the mesh entries, then builds meshes 0 to count - 1 in order: `makeMeshes`(count) gives
// the edition's holder of that many empty Meshes (a Shape, a mesh set), and `buildMesh`(holder,
// index, parts, partCount) fills one from the parts. All of it is charged to `budget`, at the
// edition's `sizes`. False, failing `file`, as decodeKh1Parts, or when the budget cannot hold them.
template <class MakeMeshes, class BuildMesh>
bool buildKh1MeshesWith(ByteReader& file, size_t entryTable, int32_t entryCount, int32_t boneCount,
                        const Kh1MeshSizes& sizes, DecodeBudget& budget, MakeMeshes&& makeMeshes,
                        BuildMesh&& buildMesh) {
  Array<Kh1PartBuild> parts;
  int32_t meshCount = 0;
  if (!decodeKh1Parts(file, entryTable, entryCount, boneCount, parts, &meshCount, budget) ||
      !chargeKh1Meshes(file, parts, meshCount, sizes, budget))
    return false;
  auto* holder = makeMeshes(meshCount);
  for (int32_t i = 0; i < meshCount; ++i) buildMesh(holder, i, parts.data(), parts.count());
  return true;
}

// Reads a whole model file into a viewer's Scene in the file's order: the viewer's own bone reader
// (Scene, file, bone table, bone count, budget) and mesh builder (Scene, file, entry table, entry
// count, budget), then the textures with the viewer's palette reorder, all charged to `budget`. A
// file that any step rejects leaves kh1BoneMap as it was and gives the reason.
template <class SceneT>
bool readKh1Model(std::span<const uint8_t> image, ReadError* error, SceneT* scene,
                  bool (*readBones)(SceneT*, ByteReader&, size_t, int32_t, DecodeBudget&),
                  bool (*buildMeshes)(SceneT*, ByteReader&, size_t, int32_t, DecodeBudget&),
                  Kh1ClutReorder reorder, DecodeBudget& budget) {
  const Kh1BoneMap saved = kh1BoneMap;
  ByteReader file(image);
  Kh1ModelLayout l;
  const bool read = readKh1Layout(file, &l) && readBones(scene, file, l.boneTable, l.boneCount, budget) &&
                    buildMeshes(scene, file, l.entryTable, l.entryCount, budget) &&
                    readKh1Textures(scene->textures, scene->palettes, file, l.textureTableSize,
                                    l.textureTable, l.texels, l.palettes, reorder, budget);
  if (!read) {
    kh1BoneMap = saved;
    return refuse(error, file.error(), file.errorOffset());
  }
  return true;
}
