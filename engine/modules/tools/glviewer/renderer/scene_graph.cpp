/*
 * Provides the scene graph's operations on top of the node-list helpers: a node's destruction,
 * linking and unlinking of children, the update pass, the draw pass, and setters for the program
 * camera. The update pass starts at the root from the identity, and only dirty nodes rebuild their
 * world matrix.
 */
#include "glviewer/renderer/scene_graph.h"

namespace glviewer {

CameraNode* gCamera = nullptr;

SceneNode::SceneNode(int32_t k) : SceneNodeBase(k) {}

SceneNode::~SceneNode() {
  deleteChildren(this);
  if (parent) unlinkChild(parent, this);
}

CameraNode::CameraNode() : SceneNode(kCameraNodeKind) {}

void appendChild(SceneNode* node, SceneNode* parent) {
  linkAtEnd(parent, node);
}

void unlinkChild(SceneNode* parent, SceneNode* node) {
  unlinkFromList(parent, node);
}

void updateNodeTransform(SceneNode* node, const Matrix4& parentWorld) {
  if (!node->dirty) return;
  node->dirty = false;
  node->world = applyTransform(parentWorld, node->position, node->scale, node->rotation);
}

void updateSubtree(SceneNode* node, const Matrix4& parentWorld) {
  updateSubtreeWith(node, parentWorld,
                    [](SceneNode* n, const Matrix4& world) { updateNodeTransform(n, world); });
}

void updateTree(SceneNode* root) {
  // Because the root's parent world is the identity, a root at position 0, scale 1 and rotation 0
  // gets the identity as its world.
  updateSubtree(root, identityMatrix());
}

void drawSubtree(SceneNode* node) {
  drawSubtreeOf(node);
}

void setCameraTarget(const Vec3& v) {
  // Without a program camera the value is dropped. setCameraAspect takes its camera as an argument
  // and needs one that is not null.
  if (gCamera) gCamera->target = v;
}

void setCameraUp(const Vec3& v) {
  if (gCamera) gCamera->up = v;
}

void setCameraAspect(CameraNode* camera, float aspect) {
  camera->aspect = aspect;
}

}  // namespace glviewer
