#pragma once
// The scene-graph node that shows one Scene: its own copy of the Scene's bones, the animation that
// plays on it, the skeleton posed into bone matrices, and per-instance skinned meshes whose parts
// carry the OpenGL buffers the renderer draws. A pose sampled in one update is posed and skinned by
// the next, so work is done only when a dirty flag is set.

#include <cstdint>
#include <memory>

#include "formats/array.h"
#include "formats/program_set.h"
#include "glviewer/model/channels.h"
#include "glviewer/model/math.h"
#include "glviewer/model/scene.h"
#include "glviewer/renderer/scene_graph.h"
#include "glviewer/renderer/vertex_streams.h"

namespace glviewer {

class ModelInstance;
struct SkinnedMesh;

// How a model instance is drawn.
enum DrawFlagBits : int32_t {
  kDrawTexture = 0x01,
  kDrawBlending = 0x02,
  kDrawDefault = 0x04,  // part of the start value; nothing reads it
  kDrawFlat = 0x08,     // face normals in the normal buffers
  kDrawWireframe = 0x10,
  kDrawBones = 0x20,
  kDrawNormals = 0x40,  // each corner's normal drawn as a line; no command sets it
};
constexpr int32_t kInitialDrawFlags = kDrawTexture | kDrawBlending | kDrawDefault;

// The model on show, set by the application.
extern Scene* gCurrentScene;
extern ModelInstance* gCurrentInstance;
// Frames to advance in this update: a quarter frame during a timer tick, 0 at all other times.
extern float gFrameStep;

// How a part is bound for drawing; the renderer fills it before each use.
struct PartMaterial {
  bool textureOn = false;
  bool useNormals = false;
  ProgramSetBase* programSet = nullptr;  // the Batch's
  uint32_t texture = 0;                  // the OpenGL texture name bound for the part
};

// One Batch of a skinned mesh, with the buffers of its 3 x triangleCount vertices.
struct MeshPart {
  MeshPart() = default;
  MeshPart(const MeshPart&) = delete;
  MeshPart& operator=(const MeshPart&) = delete;
  ~MeshPart();

  std::unique_ptr<PartMaterial> material;
  ModelInstance* instance = nullptr;
  SkinnedMesh* skinnedMesh = nullptr;
  Scene* scene = nullptr;
  const Batch* source = nullptr;
  std::unique_ptr<VertexStreams> streams;
};

// One Mesh skinned with the instance's bone matrices, in world space.
struct SkinnedMesh {
  SkinnedMesh() = default;
  SkinnedMesh(const SkinnedMesh&) = delete;
  SkinnedMesh& operator=(const SkinnedMesh&) = delete;

  ModelInstance* instance = nullptr;
  Scene* scene = nullptr;
  const Mesh* source = nullptr;
  Array<Vec3> skinnedPositions;  // indexed by the `vertex` of the Mesh's position records
  Array<Vec3> skinnedNormals;    // empty when the Mesh has no normal values at all
  Vec3 boundsMin, boundsMax, centre;
  Array<MeshPart> parts;  // one per Batch
};

// One per SceneMeshSet of the Scene.
struct MeshSet {
  MeshSet() = default;
  MeshSet(const MeshSet&) = delete;
  MeshSet& operator=(const MeshSet&) = delete;

  ModelInstance* instance = nullptr;
  Scene* scene = nullptr;
  const SceneMeshSet* source = nullptr;
  Array<SkinnedMesh> skinnedMeshes;  // one per Mesh
  Vec3 boundsMin, boundsMax, centre;
};

// Counts itself in its Scene's refCount. The application hangs it under the root, sets its
// position to gZeroVec3 and starts its default animation.
class ModelInstance final : public SceneNode {
 public:
  explicit ModelInstance(Scene* scene = gCurrentScene);
  ~ModelInstance() override;
  void draw() override;  // the installed drawing
  void update() override;

  bool playing = false;
  float time = 0.0f;                   // in frames
  BoneAnimation* animation = nullptr;  // one of the Scene's; not owned
  int32_t drawFlags = kInitialDrawFlags;
  bool poseDirty = true;
  bool skinDirty = true;
  Array<Bone> bones;  // the Scene's bones, posed here
  Array<MeshSet> meshSets;
  Vec3 instancePosition;
  Vec3 instanceRotation;
  Vec3 instanceScale = {1, 1, 1};
  Matrix4 instanceMatrix = identityMatrix();  // node world times the instance's own transform
  Scene* scene = nullptr;
};

// The drawing of an instance (the renderer's drawInstance: its skinned meshes, wireframe and
// skeleton). The renderer installs it, as it installs the Scene's texture-name release, so that
// the instance is built and updated without a renderer; with none installed an instance draws
// nothing.
using InstanceDrawing = void (*)(ModelInstance* instance);
void installInstanceDrawing(InstanceDrawing drawing);

// Poses and skins what is dirty, then, while an animation plays and the step is not 0, samples it.
void updateInstance(ModelInstance* instance);
// When the pose is dirty: the instance matrix, then each bone from its parent's matrix as it
// stands (the instance matrix for a root), then the skin is dirty.
void poseSkeleton(ModelInstance* instance);
// The nine channels of each bone the instance has, at `time`; then the time moves on by the frame
// step and starts again at 0 at the animation's length.
void evaluateAnimation(ModelInstance* instance);
// The first animation of the Scene's second group, from time 0; a Scene without one stays at rest.
void playDefaultAnimation(ModelInstance* instance = gCurrentInstance);

void buildMeshSet(MeshSet* meshSet, const SceneMeshSet* sceneMeshSet, ModelInstance* instance, Scene* scene);
void buildSkinnedMesh(SkinnedMesh* skinnedMesh, const Mesh* mesh, Scene* scene, ModelInstance* instance);
void buildMeshPart(MeshPart* part, const Batch* batch, Scene* scene, SkinnedMesh* skinnedMesh,
                   ModelInstance* instance);
// When the skin is dirty, every mesh set in order; then the skin is clean.
void skinMeshSets(ModelInstance* instance);
// The mesh-set update both editions share: each skinned mesh, then the set's box and centre.
void updateMeshSet(MeshSet* meshSet);
// Positions, normals, the box of the positions, then each part's buffers.
void updateSkinnedMesh(SkinnedMesh* skinnedMesh);
void skinPositions(SkinnedMesh* skinnedMesh);
void skinNormals(SkinnedMesh* skinnedMesh);

// Each from the last to the first.
void deleteMeshSetArray(Array<MeshSet>& meshSets);
void deleteSkinnedMeshArray(Array<SkinnedMesh>& skinnedMeshes);
void deleteMeshPartArray(Array<MeshPart>& parts);
// The part's material, then its buffer objects and their record.
void destroyMeshPart(MeshPart* part);

}  // namespace glviewer
