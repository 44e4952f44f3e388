#pragma once
// The scene graph of the 3D view: a root with the camera and the model instance below it, the
// per-frame update (world matrices, then each node's own work) and draw traversals, the camera's
// matrices and the frame on the device.

#include <cstdint>
#include <memory>

#include "formats/math.h"
#include "viewcore/camera_control.h"
#include "viewcore/node_list.h"

enum ProjectionKind : int32_t {
  kPerspectiveProjection = 1,
};

// A node owns its children: destroying a node destroys its whole subtree and takes the node out of
// its parent's list. Nodes are 16-byte aligned (their Vec4 and Matrix4 members), so plain new and
// delete pick the aligned allocation.
class SceneNode : public SceneNodeBase<SceneNode> {
 public:
  explicit SceneNode(int32_t kind);
  ~SceneNode() override;

  Vec4 position = {0, 0, 0, 1};
  Vec4 rotation = {0, 0, 0, 1};  // Euler angles in radians; w unused
  Vec4 scale = {1, 1, 1, 1};
  Matrix4 world = {};  // set by the first update
  SceneNode* firstChild = nullptr;
};

using RootNode = RootNodeOf<SceneNode>;

// `position` is the eye's offset from `target`.
class CameraNode final : public SceneNode {
 public:
  CameraNode();

  int32_t projection = kPerspectiveProjection;
  float aspect = 1.0f;
  Vec4 up = gYOffsetVec4;
  Vec4 target = gZeroVec4;
};

struct RenderState {
  float clearColour[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  int32_t width = 0;
  int32_t height = 0;
  SceneNode* root = nullptr;
  CameraNode* camera = nullptr;
};

extern RenderState gRenderState;

// Left by applyProjection for the programs.
extern Matrix4 gWorldMatrix;
extern Matrix4 gViewMatrix;
extern Matrix4 gProjectionMatrix;
extern float gEyePosition[3];

// Allocation failure leaves the root null.
void createRootNode();
RootNode* getRootNode();
void destroyRootNode();

// Links child at the end of parent's list. The child must have no parent and no siblings yet.
void appendChild(SceneNode* parent, SceneNode* child);
// Takes child out of parent's list, when it is there; the child's `parent` is left as it is.
void unlinkChild(SceneNode* parent, SceneNode* child);

void setCameraTarget(CameraNode* camera, const Vec4& v);
// Places the camera where the view's orbit state puts it (the caller then repaints).
void placeCamera(CameraNode* camera);
void setCameraUp(CameraNode* camera, const Vec4& v);
void applyProjection(const CameraNode* camera);

void updateNodeTransform(const Matrix4& parentWorld, SceneNode* node);
void updateSubtree(SceneNode* node, const Matrix4& parentWorld);
void updateTree(SceneNode* root);
void drawSubtree(SceneNode* node);

// The frame clear colour: each channel's c x 255 truncated, low 8 bits, packed as A R G B.
uint32_t clearColourToD3dColor(const float colour[4]);

void initRenderState(RenderState* state);
void setViewSize(RenderState* state, int32_t width, int32_t height);
void updateScene(RenderState* state);
void renderScene(RenderState* state);
