#pragma once
// The scene-graph node that shows one Scene: its own bone copy, the current animation, the skeleton
// posed on the processor, every mesh skinned into per-instance arrays and every batch written into
// the vertex buffers that the drawing reads.

#include <cstdint>
#include <memory>

#include "d3dviewer/renderer/scene_graph.h"
#include "formats/array.h"
#include "formats/math.h"
#include "formats/scene.h"

struct VertexStreams;
class ModelInstance;
struct SkinnedMesh;

// What a model instance draws.
enum DrawFlagBits : int32_t {
  kDrawTexture = 0x01,
  kDrawBlending = 0x02,  // shown by the model menu only; blending is always on
  kDrawDefault = 0x04,
  kDrawFlat = 0x08,  // the normal streams keep what they were last given
  kDrawWireframe = 0x10,
  kDrawBones = 0x20,  // shown by the model menu only
};
constexpr int32_t kInitialDrawFlags = kDrawTexture | kDrawBlending | kDrawDefault;

// The step the current paint advances animations by; 0 outside a paint, so an animation made
// current then is applied at its start time.
extern float gFrameStep;
// The flags of the instance being drawn.
extern int32_t* gCurrentDrawFlags;

// How one texture slot of a part is bound; filled at each draw.
struct PartMaterial {
  bool textureOn = false;
  bool useNormals = false;
  ProgramSetBase* programSet = nullptr;                     // owned by the slot
  const std::unique_ptr<DeviceTexture>* texture = nullptr;  // entry of the Scene's deviceTextures
};

struct MeshPart {
  MeshPart();
  MeshPart(const MeshPart&) = delete;
  MeshPart& operator=(const MeshPart&) = delete;
  ~MeshPart();

  Array<std::unique_ptr<PartMaterial>> materials;  // null where the slot has no program set
  ModelInstance* instance = nullptr;
  SkinnedMesh* skinnedMesh = nullptr;
  Scene* scene = nullptr;
  const Batch* source = nullptr;
  std::unique_ptr<VertexStreams> streams;  // corner c of triangle t is vertex 3t + c
};

struct SkinnedMesh {
  SkinnedMesh() = default;
  SkinnedMesh(const SkinnedMesh&) = delete;
  SkinnedMesh& operator=(const SkinnedMesh&) = delete;
  ~SkinnedMesh();

  ModelInstance* instance = nullptr;
  Scene* scene = nullptr;
  const Mesh* source = nullptr;
  Array<Vec4> skinnedPositions;  // indexed by the `vertex` of the Mesh's position records
  Array<Vec4> skinnedNormals;    // empty when the Mesh has no normals
  float boundsMin[3] = {0, 0, 0};
  float boundsMax[3] = {0, 0, 0};
  float centre[3] = {0, 0, 0};
  Array<MeshPart> parts;  // one per Batch
};

struct MeshSet {
  MeshSet() = default;
  MeshSet(const MeshSet&) = delete;
  MeshSet& operator=(const MeshSet&) = delete;
  ~MeshSet();

  ModelInstance* instance = nullptr;
  Scene* scene = nullptr;
  const Shape* source = nullptr;
  Array<SkinnedMesh> skinnedMeshes;  // one per Mesh
  float boundsMin[3] = {0, 0, 0};
  float boundsMax[3] = {0, 0, 0};
  float centre[3] = {0, 0, 0};
};

// Holds one reference on its Scene. The application hangs it under the root with appendChild and
// sets its `position` to gZeroVec4.
class ModelInstance final : public SceneNode, public InstancePose {
 public:
  explicit ModelInstance(Scene* scene);
  ~ModelInstance() override;
  void draw() override;
  void update() override;

  bool playing = false;
  Animation* animation = nullptr;  // an entry of one of the Scene's groups
  int32_t drawFlags = kInitialDrawFlags;
  Array<MeshSet> meshSets;  // one per Shape
  Vec4 rootTranslation = {0, 0, 0, 0};
  Quaternion rootRotation = {0, 0, 0, 0};
  Vec4 rootScale = {1, 1, 1, 0};
  Matrix4 instanceMatrix = gIdentityMatrix;  // parent matrix of the root bones
  Scene* scene = nullptr;
};

void buildMeshSet(const Shape* shape, ModelInstance* instance, MeshSet* meshSet, Scene* scene);
void buildSkinnedMesh(const Mesh* mesh, SkinnedMesh* skinnedMesh, Scene* scene, ModelInstance* instance);
void buildMeshPart(const Batch* batch, MeshPart* part, Scene* scene, SkinnedMesh* skinnedMesh,
                   ModelInstance* instance);

// An index outside the Scene's groups or the group's animations, or a null entry, changes nothing.
void setAnimation(ModelInstance* instance, int32_t group, int32_t index);
void stepAnimation(ModelInstance* instance);
void updateInstance(ModelInstance* instance);
void poseSkeleton(ModelInstance* instance);
void skinMeshSets(ModelInstance* instance);
// Skins the set's meshes and boxes the set; shared in form with the OpenGL edition.
void updateMeshSet(MeshSet* meshSet);
void updateSkinnedMesh(SkinnedMesh* skinnedMesh);
void skinPositions(SkinnedMesh* skinnedMesh);
void skinNormals(SkinnedMesh* skinnedMesh);
void fillPartBuffers(MeshPart* part);
void uploadTextures(Scene* scene);

void deleteMeshSetArray(Array<MeshSet>& meshSets);
void deleteSkinnedMeshArray(Array<SkinnedMesh>& skinnedMeshes);
void destroyMeshPart(MeshPart* part);

void drawInstance(ModelInstance* instance);
void drawMeshSet(MeshSet* meshSet);
void drawSkinnedMesh(SkinnedMesh* skinnedMesh, int32_t slot);
void drawMeshPart(MeshPart* part, int32_t slot);
