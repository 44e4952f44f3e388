#include "glviewer/renderer/scene_graph.h"

namespace glviewer {

CameraNode* gCamera = nullptr;

SceneNode::SceneNode(int32_t k) : kind(k) {}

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
  updateNodeTransform(node, parentWorld);
  node->update();
  for (SceneNode* child = node->firstChild; child; child = child->nextSibling)
    updateSubtree(child, node->world);
}

void updateTree(SceneNode* root) {
  updateSubtree(root, identityMatrix());
}

void drawSubtree(SceneNode* node) {
  node->draw();
  for (SceneNode* child = node->firstChild; child; child = child->nextSibling) drawSubtree(child);
}

void setCameraTarget(const Vec3& v) {
  if (gCamera) gCamera->target = v;
}

void setCameraUp(const Vec3& v) {
  if (gCamera) gCamera->up = v;
}

void setCameraAspect(CameraNode* camera, float aspect) {
  camera->aspect = aspect;
}

}  // namespace glviewer
