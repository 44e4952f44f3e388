/*
 * Loads a model file into a Scene through readKh1Model, which is given the bone, mesh and palette
 * steps defined here. On success it keeps the whole file in kh1ModelCopy and stores the byte count
 * from motionCopySize. Both parseMdls overloads leave these globals untouched until the read
 * succeeds: the span form copies the bytes and charges the budget for them, while the Array form
 * takes over the block itself. readMdls wraps either form with a fresh Scene and, when no budget
 * is passed, a local one of kKh1DecodeLimit. buildKh1Meshes lays out one Shape whose single draw
 * list names every mesh, and buildKh1Mesh fills each mesh from the parsed parts.
 */
#include "formats/kh1/kh1_model.h"

#include <algorithm>
#include <cstring>

#include "formats/program_set.h"

Array<uint8_t> kh1ModelCopy;
int32_t kh1ModelCopySize = 0;

namespace {
// The byte count the motion engine copies out of the copy (B - A of the file's header), kept within
// the file.
int32_t motionCopySize(std::span<const uint8_t> image) {
  ByteReader file(image);
  // The difference is taken in 64 bits so that a large B and a negative A cannot overflow, and is
  // then clamped: with A = 0x100, B = 0x900 and a 0x600-byte file the result is 0x600, and B below
  // A gives 0.
  int64_t bytes = int64_t{file.i32At(8)} - file.i32At(4);
  return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, static_cast<int64_t>(image.size())));
}
}  // namespace

bool parseMdls(Scene* scene, std::span<const uint8_t> image, ReadError* error, DecodeBudget& budget) {
  // The copy is charged first, so that a file the budget refuses changes nothing.
  if (!budget.take(image.size(), 1)) return refuse(error, kOverBudget, 0);
  // A rejected file leaves nothing behind, the bone map included.
  if (!readKh1Model(image, error, scene, readKh1Bones, buildKh1Meshes, reorderClut, budget)) return false;
  kh1ModelCopy = Array<uint8_t>::uninitialised(static_cast<int32_t>(image.size()));
  if (!image.empty()) std::memcpy(kh1ModelCopy.data(), image.data(), image.size());
  kh1ModelCopySize = motionCopySize(image);
  return true;
}

bool parseMdls(Scene* scene, Array<uint8_t>&& image, ReadError* error, DecodeBudget& budget) {
  const std::span<const uint8_t> bytes(image.data(), image.size());
  if (!readKh1Model(bytes, error, scene, readKh1Bones, buildKh1Meshes, reorderClut, budget)) return false;
  // The size is taken from `bytes` before `image` is moved into the copy, since `image` is
  // moved-from afterwards.
  kh1ModelCopySize = motionCopySize(bytes);
  kh1ModelCopy = std::move(image);
  return true;
}

std::unique_ptr<Scene> readMdls(std::span<const uint8_t> image, ReadError* error, DecodeBudget* budget) {
  // Built on every call but drawn on only when no budget is passed.
  DecodeBudget own(kKh1DecodeLimit);
  auto scene = std::make_unique<Scene>();
  if (!parseMdls(scene.get(), image, error, budget ? *budget : own)) return nullptr;
  return scene;
}

std::unique_ptr<Scene> readMdls(Array<uint8_t>&& image, ReadError* error, DecodeBudget* budget) {
  DecodeBudget own(kKh1DecodeLimit);
  auto scene = std::make_unique<Scene>();
  if (!parseMdls(scene.get(), std::move(image), error, budget ? *budget : own)) return nullptr;
  return scene;
}

bool readKh1Bones(Scene* scene, ByteReader& file, size_t boneTable, int32_t boneCount, DecodeBudget& budget) {
  // The shared bone reader walks the table and calls this for each record; the Euler angles become
  // a quaternion and the parent index is copied as stored.
  return readKh1BonesWith(scene, file, boneTable, boneCount, budget, [](Bone& bone, const Kh1BoneRecord& r) {
    bone.scale.x = r.scale[0];
    bone.scale.y = r.scale[1];
    bone.scale.z = r.scale[2];
    quatFromEuler(&bone.rotation, r.rotation[0], r.rotation[1], r.rotation[2]);
    bone.translation.x = r.translation[0];
    bone.translation.y = r.translation[1];
    bone.translation.z = r.translation[2];
    bone.parent = r.parent;
  });
}

bool buildKh1Meshes(Scene* scene, ByteReader& file, size_t entryTable, int32_t entryCount,
                    DecodeBudget& budget) {
  // A Mesh takes its draw-list entry with it, a Batch its one texture slot.
  constexpr Kh1MeshSizes kSizes = {sizeof(Mesh) + sizeof(int32_t), sizeof(Batch) + sizeof(TextureSlot),
                                   sizeof(InfluenceGroup), sizeof(WeightedVertex), sizeof(Triangle)};
  // The shared builder calls this with the mesh count: the Scene gets exactly one Shape and one
  // draw list holding 0, 1, ..., meshCount - 1, so three meshes draw as {0, 1, 2}.
  auto oneShape = [scene](int32_t meshCount) {
    scene->shapes.reset(1);
    Shape& shape = scene->shapes[0];
    initShape(&shape);
    newMeshArray(meshCount, &shape);
    shape.drawLists.reset(1);
    shape.drawLists[0].meshIndices.reset(meshCount);
    for (int32_t i = 0; i < meshCount; ++i) shape.drawLists[0].meshIndices[i] = i;
    return &shape;
  };
  return buildKh1MeshesWith(file, entryTable, entryCount, scene->bones.count(), kSizes, budget, oneShape,
                            buildKh1Mesh);
}

void buildKh1Mesh(Shape* shape, int32_t meshIndex, const Kh1PartBuild* parts, int32_t partCount) {
  Mesh& mesh = shape->meshes[meshIndex];
  const Kh1MeshTotals totals = kh1MeshTotals(parts, partCount, meshIndex);
  // The totals sum every part of this mesh, so the batch and position arrays are sized once,
  // before the parts are walked.
  newBatchArray(totals.parts, &mesh);
  allocWeightedPositions(totals.vertices, totals.influences, &mesh);

  // Both counters run across all parts of the mesh: each part takes the next batch, and its
  // vertices' influences take consecutive weighted positions.
  int32_t batch = 0, term = 0;
  forEachKh1MeshPart(parts, partCount, meshIndex, [&](const Kh1PartBuild& part, int32_t base) {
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
        // Strip indices are local to the part and base is the part's first vertex in the mesh, so
        // index 2 in a part whose base is 40 becomes vertex 42.
        to.positions[c] = from.vertexIndex[c] + base;
        to.u[c] = from.u[c];
        to.v[c] = from.v[c];
        // Every corner gets all four colour bytes set to 255.
        std::memset(to.colours[c], 255, 4);
      }
    }

    for (int32_t v = 0; v < part.vertices.count(); ++v) {
      const Kh1Vertex& vertex = part.vertices[v];
      // Each vertex's group points at its run of terms: a vertex with two influences, met when
      // term is 5, gets {base + v, 2, 5}, fills terms 5 and 6, and leaves term at 7.
      mesh.positionGroups[base + v] = {base + v, vertex.influenceCount, term};
      for (int32_t k = 0; k < vertex.influenceCount; ++k, ++term) {
        const Kh1Influence& in = vertex.influences[k];
        mesh.weightedPositions[term].bone = in.bone;
        mesh.weightedPositions[term].value = {in.x, in.y, in.z, in.weight};
      }
    }
  });
}

std::optional<std::string> kh1CompanionPath(std::string_view modelPath) {
  // Only the last '.' counts, so "model.MDLS" gives "model.mset".
  size_t dot = modelPath.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string path(modelPath.substr(0, dot));
  path += ".mset";
  return path;
}
