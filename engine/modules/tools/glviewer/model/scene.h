#pragma once
// The OpenGL edition's own form of a loaded model: three-float transforms and Euler-angle bones,
// one SceneMeshSet of Meshes whose Batches carry their own draw settings, and up to four unnamed
// AnimationGroups of BoneAnimations. Each count-and-pointer pair is one owning Array; a Scene
// owns everything it points to.
//
// The edition's records live in namespace glviewer, apart from quorvane's, so that a program may
// link both editions' readers (the tests that compare them, the fuzz targets, the benchmarks).

#include <cstdint>
#include <memory>

#include "formats/array.h"
#include "formats/program_set.h"
#include "formats/scene.h"
#include "glviewer/model/channels.h"
#include "glviewer/model/math.h"

namespace glviewer {

// The texture and palette records are quorvane's; this edition's palette reorder keeps the stored
// byte order, so texels and ordered palettes hold red, green, blue, alpha.
using Texture = ::Texture;
using Palette = ::Palette;

struct Bone {
  int32_t parent = -1;  // -1 for a root; parents come before their children
  Vec3 translation;
  Vec3 rotation;  // Euler angles x, y, z in radians
  Vec3 scale = {1, 1, 1};
  Matrix4 matrix = identityMatrix();  // the model instance poses it in its own copy
};

// One skinned value: `value` on one bone, weight 1.
struct SingleVertex {
  int32_t vertex;  // index of the skinned vertex it gives
  int32_t bone;
  Vec3 value;
};

// The `count` weighted terms from `first` that sum to skinned vertex `vertex`.
struct InfluenceGroup {
  int32_t vertex;
  int32_t count;
  int32_t first;
};

struct WeightedVertex {
  int32_t bone;
  Vec3 value;  // the point or normal times the term's weight
  float weight;
};

struct Triangle {
  int32_t positions[3];
  int32_t normals[3];
  float u[3];
  float v[3];
};

// The triangles of a Mesh drawn with one material.
struct Batch {
  std::unique_ptr<ProgramSetBase> programSet;
  bool lit = false;
  bool twoSided = false;
  bool secondPass = false;  // drawn after the Batches without it
  Array<Triangle> triangles;
  int32_t textureIndex = 0;  // into the Scene's textures and texture names
};

// Position and normal vertex indices are separate index spaces.
struct Mesh {
  Mesh() = default;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  ~Mesh();

  Array<Batch> batches;
  Array<SingleVertex> singlePositions;
  Array<InfluenceGroup> positionGroups;
  Array<WeightedVertex> weightedPositions;
  Array<SingleVertex> singleNormals;
  Array<InfluenceGroup> normalGroups;
  Array<WeightedVertex> weightedNormals;
  const uint32_t* textureNames = nullptr;  // the Scene's, set by the renderer's upload
};

// The drawable group of Meshes; every Mesh of it is drawn.
struct SceneMeshSet {
  SceneMeshSet() = default;
  SceneMeshSet(const SceneMeshSet&) = delete;
  SceneMeshSet& operator=(const SceneMeshSet&) = delete;
  ~SceneMeshSet();

  Array<Mesh> meshes;
  const uint32_t* textureNames = nullptr;  // the Scene's, set by the renderer's upload
};

struct AnimationGroup {
  Array<std::unique_ptr<BoneAnimation>> animations;  // an entry may be null
};

struct TextureListEntry {
  uint8_t bytes[20];
};

// The record the texture tool makes; nothing fills or reads its entries.
struct TextureList {
  int32_t count = 0;
  Array<TextureListEntry> entries;
};

struct Scene {
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  Scene* next = nullptr;         // link of the registry's loaded-scene list; not owning
  Array<AnimationGroup> groups;  // four for a Final Fantasy X model, none for Kingdom Hearts
  Array<uint32_t> textureNames;  // the OpenGL texture names, made by the renderer's first upload
  Array<Texture> textures;
  Array<Palette> palettes;  // Kingdom Hearts only
  Array<Bone> bones;
  Vec3 rootTranslation = {0, 0, 0};
  Vec3 rootRotation = {0, 0, 0};  // Euler angles x, y, z in radians
  Vec3 rootScale = {1, 1, 1};
  Array<SceneMeshSet> meshSets;   // one after every load
  int32_t refCount = 0;           // the ModelInstances made on the Scene
  bool texturesUploaded = false;  // textureNames has been made
};

// Deletes a Scene's OpenGL texture names; the renderer installs it, so that the model needs no
// OpenGL. Without one, nothing is deleted.
using TextureNameRelease = void (*)(int32_t count, const uint32_t* names);
void installTextureNameRelease(TextureNameRelease release);

// Frees everything the Scene owns, in order: the mesh sets (meshes, streams, Batches with their
// Triangles and ProgramSets), the bones, the OpenGL texture names when they were uploaded, the
// name array, the textures, the palettes and the animation groups.
void destroyScene(Scene* scene);

// n Meshes with every pointer and count 0.
void newMeshArray(int32_t n, SceneMeshSet* meshSet);
// n Batches of no triangles, no ProgramSet and texture 0.
void newBatchArray(int32_t n, Mesh* mesh);
// Each Batch last first (its Triangles, then its ProgramSet), then the block.
void deleteBatchArray(Array<Batch>& batches);
// The six vertex streams, then the Batches.
void destroyMesh(Mesh* mesh);
// The caller owns the list; a list made for the next use replaces it.
std::unique_ptr<TextureList> newTextureList(const Scene* scene);

}  // namespace glviewer
