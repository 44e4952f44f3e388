#pragma once
// The OpenGL edition's scene graph: a tree of nodes under the one RootNode the 3D view holds, with
// the camera and, while a model is open, one model instance below it. Each frame the renderer runs
// an update pass (world matrices, then each node's own update) and a draw pass over the tree.

#include <cstdint>

#include "glviewer/model/math.h"
#include "viewcore/node_list.h"

namespace glviewer {

enum ProjectionKind : int32_t {
  kOrthographicProjection = 0,
  kPerspectiveProjection = 1,
};

// A node owns its children: its destructor deletes them in list order and takes the node out of
// its parent's list. Nodes other than the view's root are allocated one by one with new.
class SceneNode : public SceneNodeBase<SceneNode> {
 public:
  explicit SceneNode(int32_t kind);
  ~SceneNode() override;

  Vec3 position;  // for the camera, the eye's offset from its target
  Vec3 rotation;  // Euler angles in radians about x, y, z
  Vec3 scale = {1, 1, 1};
  Matrix4 world = identityMatrix();
  SceneNode* firstChild = nullptr;  // the child list, in insertion order
};

using RootNode = RootNodeOf<SceneNode>;

// The eye is `target` + `position`; nothing reads the camera's `world`.
class CameraNode final : public SceneNode {
 public:
  CameraNode();

  int32_t projection = kPerspectiveProjection;  // any other value than 0 or 1 projects nothing
  float aspect = 1.0f;                          // the view's width over its height
  Vec3 up = gUpVec3;
  Vec3 target = gZeroVec3;
};

// The program's camera, made by the 3D view.
extern CameraNode* gCamera;

// Links the node at the end of the parent's child list and sets its parent; the node's own
// nextSibling is left as it is (a new node has none).
void appendChild(SceneNode* node, SceneNode* parent);
// Takes the node out of the parent's list; one that is not there changes nothing. The node's
// parent and nextSibling are left as they were.
void unlinkChild(SceneNode* parent, SceneNode* node);
// When dirty: clears it and sets world = parentWorld · T(position) · S(scale) · Rz · Ry · Rx of the
// rotation. A clean node keeps its world even when its parent's has changed.
void updateNodeTransform(SceneNode* node, const Matrix4& parentWorld);
// The node's transform, then its update, then each child in list order under the node's world.
void updateSubtree(SceneNode* node, const Matrix4& parentWorld);
void updateTree(SceneNode* root);
// Depth first, parent before children.
void drawSubtree(SceneNode* node);

// Set the program camera's target or up vector (nothing without one).
void setCameraTarget(const Vec3& v);
void setCameraUp(const Vec3& v);
void setCameraAspect(CameraNode* camera, float aspect);

}  // namespace glviewer
