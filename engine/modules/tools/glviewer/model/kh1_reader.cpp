/*
 * Supplies this edition's steps to readKh1Model: readKh1Bones fills the skeleton, buildKh1Meshes
 * lays out the meshes, and reorderClut is passed alongside them. buildKh1Meshes makes one mesh
 * set. buildKh1Mesh then turns each part of a mesh into one unlit Batch, together with the mesh's
 * position groups and weighted positions; no normal stream is filled. Every step charges the same
 * DecodeBudget, which is either the caller's or one of kKh1DecodeLimit made for the call.
 */
#include "glviewer/model/kh1_reader.h"

#include "formats/file_io.h"
#include "formats/file_kinds.h"
#include "glviewer/model/palette.h"

namespace glviewer {

bool parseMdls(Scene* scene, std::span<const uint8_t> image, ReadError* error, DecodeBudget& budget) {
  return readKh1Model(image, error, scene, readKh1Bones, buildKh1Meshes, reorderClut, budget);
}

// The Scene exists before parsing so the steps can fill it; when parsing fails it is dropped and
// null is returned.
std::unique_ptr<Scene> readMdls(std::span<const uint8_t> image, ReadError* error, DecodeBudget* budget) {
  DecodeBudget own(kKh1DecodeLimit);
  auto scene = std::make_unique<Scene>();
  if (!parseMdls(scene.get(), image, error, budget ? *budget : own)) return nullptr;
  return scene;
}

bool readKh1Bones(Scene* scene, ByteReader& file, size_t boneTable, int32_t boneCount, DecodeBudget& budget) {
  return readKh1BonesWith(scene, file, boneTable, boneCount, budget,
                          [boneCount](Bone& bone, const Kh1BoneRecord& r) {
                            bone.scale = {r.scale[0], r.scale[1], r.scale[2]};
                            bone.rotation = {r.rotation[0], r.rotation[1], r.rotation[2]};
                            bone.translation = {r.translation[0], r.translation[1], r.translation[2]};
                            // A parent outside the skeleton is no parent, as quorvane poses it: whatever
                            // walks the skeleton then finds only bones that exist.
                            bone.parent = r.parent < boneCount ? r.parent : -1;
                          });
}

bool buildKh1Meshes(Scene* scene, ByteReader& file, size_t entryTable, int32_t entryCount,
                    DecodeBudget& budget) {
  constexpr Kh1MeshSizes kSizes = {sizeof(Mesh), sizeof(Batch), sizeof(InfluenceGroup),
                                   sizeof(WeightedVertex), sizeof(Triangle)};
  // Called back with the mesh count, it replaces the scene's mesh sets with the single set that
  // every mesh is built into.
  auto oneMeshSet = [scene](int32_t meshCount) {
    scene->meshSets.reset(1);
    SceneMeshSet& meshSet = scene->meshSets[0];
    newMeshArray(meshCount, &meshSet);
    return &meshSet;
  };
  // The skeleton's size is passed here, so the bones must be read before the meshes.
  return buildKh1MeshesWith(file, entryTable, entryCount, scene->bones.count(), kSizes, budget, oneMeshSet,
                            buildKh1Mesh);
}

void buildKh1Mesh(SceneMeshSet* meshSet, int32_t meshIndex, const Kh1PartBuild* parts, int32_t partCount) {
  Mesh& mesh = meshSet->meshes[static_cast<size_t>(meshIndex)];
  // The totals cover only the parts of meshIndex, so each array is sized once before the walk
  // fills it.
  const Kh1MeshTotals totals = kh1MeshTotals(parts, partCount, meshIndex);
  newBatchArray(totals.parts, &mesh);
  mesh.positionGroups.reset(totals.vertices);
  mesh.weightedPositions.reset(totals.influences);

  size_t batch = 0;
  int32_t term = 0;
  forEachKh1MeshPart(parts, partCount, meshIndex, [&](const Kh1PartBuild& part, int32_t base) {
    Batch& b = mesh.batches[batch++];
    b.textureIndex = part.textureIndex;
    b.lit = false;
    b.twoSided = false;
    b.secondPass = part.secondPass != 0;
    b.programSet = makeProgramSet();

    // The Batch is unlit: its Triangles' normal indices are never read.
    b.triangles.reset(part.triangles.count());
    for (int32_t t = 0; t < part.triangles.count(); ++t) {
      const Kh1StripTriangle& from = part.triangles[static_cast<size_t>(t)];
      Triangle& to = b.triangles[static_cast<size_t>(t)];
      for (int c = 0; c < 3; ++c) {
        // Strip indices are local to the part, and adding base makes them index the mesh's
        // position groups: a part at base 40 with index 3 gives position 43.
        to.positions[c] = from.vertexIndex[c] + base;
        to.normals[c] = 0;
        to.u[c] = from.u[c];
        to.v[c] = from.v[c];
      }
    }

    for (int32_t v = 0; v < part.vertices.count(); ++v) {
      const Kh1Vertex& vertex = part.vertices[static_cast<size_t>(v)];
      // Each group holds the vertex's own index, its influence count and its first term. A vertex
      // with 2 influences starting at term 10 uses terms 10 and 11, so the next vertex starts at
      // 12.
      mesh.positionGroups[static_cast<size_t>(base + v)] = {base + v, vertex.influenceCount, term};
      for (int32_t k = 0; k < vertex.influenceCount; ++k, ++term) {
        const Kh1Influence& in = vertex.influences[k];
        mesh.weightedPositions[static_cast<size_t>(term)] = {in.bone, {in.x, in.y, in.z}, in.weight};
      }
    }
  });
}

std::unique_ptr<Scene> loadKh1Scene(const char* path, OpenError* error, DecodeBudget* budget) {
  DecodeBudget own(kKh1DecodeLimit);
  DecodeBudget& charged = budget ? *budget : own;
  return loadWholeFile(path, error, charged, [&charged](Array<uint8_t>& file, ReadError* refused) {
    return glviewer::readMdls({file.data(), file.size()}, refused, &charged);
  });
}

bool Kh1Handler::accepts(const char* path) {
  return kh1Accepts(path);
}

std::unique_ptr<Scene> Kh1Handler::load(const char* path, OpenError* error, DecodeBudget& budget) {
  return loadKh1Scene(path, error, &budget);
}

size_t Kh1Handler::decodeLimit() const {
  return kKh1DecodeLimit;
}

int32_t Kh1Handler::fileKind(const char* path) {
  return kh1FileKind(path);
}

}  // namespace glviewer
