#pragma once
// The one in-memory form every game reader decodes into. Each count-and-pointer pair of a record
// is one owning Array (its count travels with it); a Scene owns everything it points to.

#include <cstdint>
#include <memory>

#include "formats/array.h"
#include "formats/math.h"
#include "formats/program_set.h"

// A texture the renderer made for a Scene; the renderer derives its own kind.
class DeviceTexture {
 public:
  virtual ~DeviceTexture() = default;
};

struct Texture {
  int32_t width = 0;
  int32_t height = 0;
  Array<uint8_t> pixels;  // width * height texels of B, G, R, A bytes, row after row
};

// One 256-colour table: as read (R, G, B, A in CLUT storage order), then in index order as
// reorderClut makes it (B, G, R, A). Texels are looked up in `ordered`.
struct Palette {
  uint8_t raw[1024];
  uint8_t ordered[1024];
};
static_assert(sizeof(Palette) == 2048);

struct alignas(16) Bone {
  int32_t parent = -1;
  Vec4 translation = {0, 0, 0, 0};
  Quaternion rotation = {0, 0, 0, 0};
  Vec4 scale = {1, 1, 1, 0};
  Matrix4 matrix = {};
};

struct alignas(16) SingleVertex {
  int32_t vertex;
  int32_t bone;
  Vec4 value;
};

struct InfluenceGroup {
  int32_t vertex;
  int32_t count;
  int32_t first;
};

struct alignas(16) WeightedVertex {
  int32_t bone;
  Vec4 value;
};

struct Triangle {
  int32_t positions[3];
  int32_t normals[3];
  float u[3];
  float v[3];
  uint8_t colours[3][4];
};

struct TextureSlot {
  std::unique_ptr<ProgramSetBase> programSet;  // null: the slot is never bound
  bool lit = false;
  bool twoSided = false;
  bool secondPass = false;
  int32_t textureIndex = 0;
  bool skip = false;
};

struct Batch {
  Array<TextureSlot> slots;  // slotCount = slots.count()
  Array<Triangle> triangles;
};

struct Mesh {
  Array<Batch> batches;
  Array<SingleVertex> singlePositions;
  Array<InfluenceGroup> positionGroups;
  Array<WeightedVertex> weightedPositions;
  Array<SingleVertex> singleNormals;
  Array<InfluenceGroup> normalGroups;
  Array<WeightedVertex> weightedNormals;
};

struct DrawList {
  Array<int32_t> meshIndices;
};

struct Shape {
  Array<Mesh> meshes;
  Array<DrawList> drawLists;
  char name[256] = "Unamed shape";
};

struct InstancePose;

// One timed animation of a model. `apply` poses an instance's bones at `time`.
class Animation {
 public:
  Animation() = default;
  virtual ~Animation() = default;
  virtual void advance(float step);
  virtual void apply(InstancePose& instance) = 0;
  virtual float duration() = 0;
  virtual void reset(InstancePose& instance);
  // True for an animation that only the installed motion engine can play.
  virtual bool needsMotionEngine() const { return false; }
  // The routine that was stopped before it ended ("set-up" or "frame"), or null while the
  // animation plays. A stopped animation runs nothing more until it is reset.
  virtual const char* stoppedRoutine() const { return nullptr; }

  float length = 0.0f;
  float speed = 1.0f;
  float time = 0.0f;
  char name[128] = {};
};

struct AnimationGroup {
  char name[128] = {};
  Array<std::unique_ptr<Animation>> animations;  // an entry may be null
};

struct alignas(16) Scene {
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  Scene* next = nullptr;  // link of the registry's loaded-scene list; not owning
  Array<AnimationGroup> groups;
  Array<std::unique_ptr<DeviceTexture>> deviceTextures;
  Array<Texture> textures;
  Array<Palette> palettes;
  Array<Bone> bones;
  Vec4 rootTranslation = {0, 0, 0, 0};
  Quaternion rootRotation = {0, 0, 0, 0};
  Vec4 rootScale = {1, 1, 1, 0};
  Array<Shape> shapes;
  int32_t refCount = 0;
  bool texturesUploaded = false;
};

// What an animation touches of a model instance: its own copy of the bones, the shape it draws
// and the two dirty flags. The renderer's ModelInstance is one.
struct InstancePose {
  bool poseDirty = true;
  bool skinDirty = true;
  Array<Bone> bones;
  int32_t currentShape = 0;
};

// The record reserved for a texture viewer; nothing fills its entries.
struct TextureList {
  int32_t count = 0;
  Array<uint8_t> entries;
};

void destroyScene(Scene* scene);
int32_t releaseScene(Scene* scene);
void retainScene(Scene* scene);

void initShape(Shape* shape);
// Copies at most 255 characters.
void setShapeName(Shape* shape, const char* text);
const char* shapeName(const Shape* shape);
void newMeshArray(int32_t n, Shape* shape);
void newBatchArray(int32_t n, Mesh* mesh);
void allocTriangles(int32_t n, Batch* batch);
void allocSinglePositions(int32_t n, Mesh* mesh);
void allocWeightedPositions(int32_t groups, int32_t terms, Mesh* mesh);
void allocSingleNormals(int32_t n, Mesh* mesh);
void allocWeightedNormals(int32_t groups, int32_t terms, Mesh* mesh);
void destroyMesh(Mesh* mesh);
// Frees the six vertex streams of either edition's Mesh: positions, then normals, each as single
// values, groups and weighted terms.
template <class MeshT>
void clearMeshStreams(MeshT* mesh) {
  mesh->singlePositions.clear();
  mesh->positionGroups.clear();
  mesh->weightedPositions.clear();
  mesh->singleNormals.clear();
  mesh->normalGroups.clear();
  mesh->weightedNormals.clear();
}
void destroyBatch(Batch* batch);
void destroyShape(Shape* shape);
std::unique_ptr<TextureList> newTextureList(const Scene* scene);

void setAnimationName(Animation* animation, const char* text);
const char* animationName(const Animation* animation);

int32_t currentLod(const InstancePose& instance);
void setBoneMatrix(InstancePose& instance, int32_t boneIndex, const Matrix4& matrix);
