/*
 * Holds the camera matrices and eye position, the scene-graph root, camera placement and the paint
 * of each frame. updateScene recomputes the world matrix of dirty nodes down from the root.
 * renderScene then clears, sets the cull and blend states, turns the camera into view and
 * projection matrices through applyProjection, and draws the tree between BeginScene and EndScene
 * before presenting.
 */
#include "d3dviewer/renderer/scene_graph.h"

#include <new>

#include "d3dviewer/renderer/device.h"

RenderState gRenderState;

Matrix4 gWorldMatrix = gIdentityMatrix;
Matrix4 gViewMatrix = gIdentityMatrix;
Matrix4 gProjectionMatrix = gIdentityMatrix;
// Written by applyProjection; the programs place their light here as well as the eye.
float gEyePosition[3] = {0.0f, 0.0f, 0.0f};

namespace {
// The scene root, made by createRootNode; held on first use.
std::unique_ptr<RootNode>& rootNode() {
  static std::unique_ptr<RootNode> gRootNode;
  return gRootNode;
}

constexpr float kPi = 3.14159265358979323846f;
}  // namespace

SceneNode::SceneNode(int32_t k) : SceneNodeBase(k) {}

SceneNode::~SceneNode() {
  deleteChildren(this);
  if (parent) unlinkChild(parent, this);
}

CameraNode::CameraNode() : SceneNode(kCameraNodeKind) {}

void createRootNode() {
  // With nothrow, a failed allocation leaves the root null instead of throwing, and getRootNode
  // then returns null.
  rootNode().reset(new (std::nothrow) RootNode());
}

RootNode* getRootNode() {
  return rootNode().get();
}

void destroyRootNode() {
  rootNode().reset();
}

void appendChild(SceneNode* parent, SceneNode* child) {
  linkAtEnd(parent, child);
}

void unlinkChild(SceneNode* parent, SceneNode* child) {
  unlinkFromList(parent, child);
}

void setCameraTarget(CameraNode* camera, const Vec4& v) {
  camera->target = v;
}

void setCameraUp(CameraNode* camera, const Vec4& v) {
  camera->up = v;
}

void placeCamera(CameraNode* camera) {
  const CameraPlacement placed = cameraPlacement();
  // position holds an offset from the target, which applyProjection adds back to find the eye.
  if (!camera) return;
  setCameraTarget(camera, placed.target);
  setCameraUp(camera, placed.up);
  camera->position = placed.offset;
}

void applyProjection(const CameraNode* camera) {
  gWorldMatrix = gIdentityMatrix;
  // Only a perspective camera rebuilds the projection, with a 45-degree field of view, the view's
  // aspect and depth from 10 to 10000; any other projection keeps the matrix last set.
  if (camera->projection == kPerspectiveProjection) {
    matrixPerspective(&gProjectionMatrix, kPi / 4.0f, camera->aspect, 10.0f, 10000.0f);
  }
  Vec4 eye = {camera->target.x + camera->position.x, camera->target.y + camera->position.y,
              camera->target.z + camera->position.z, camera->target.w + camera->position.w};
  matrixLookAt(&gViewMatrix, &eye, &camera->target, &camera->up);
  gEyePosition[0] = eye.x;
  gEyePosition[1] = eye.y;
  gEyePosition[2] = eye.z;
}

void updateNodeTransform(const Matrix4& parentWorld, SceneNode* node) {
  // A clean node keeps its world matrix; otherwise the parent's world is multiplied by
  // translation, then scale, then rotation.
  if (!node->dirty) return;
  node->dirty = false;
  node->world = parentWorld;
  Matrix4 factor;
  matrixTranslation(&factor, &node->position);
  matrixMultiply(&node->world, &factor);
  matrixScale(&factor, &node->scale);
  matrixMultiply(&node->world, &factor);
  matrixRotationEuler(&factor, &node->rotation);
  matrixMultiply(&node->world, &factor);
}

void updateSubtree(SceneNode* node, const Matrix4& parentWorld) {
  updateSubtreeWith(node, parentWorld,
                    [](SceneNode* n, const Matrix4& world) { updateNodeTransform(world, n); });
}

void updateTree(SceneNode* root) {
  updateSubtree(root, gIdentityMatrix);
}

void drawSubtree(SceneNode* node) {
  drawSubtreeOf(node);
}

uint32_t clearColourToD3dColor(const float colour[4]) {
  // Each channel is scaled by 255, truncated and cut to its low eight bits; colour {1, 0.5, 0, 1}
  // gives 255, 127, 0 with alpha 255, packed as 0xFFFF7F00.
  auto channel = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 255.0f)) & 0xFFu; };
  return channel(colour[3]) << 24 | channel(colour[0]) << 16 | channel(colour[1]) << 8 | channel(colour[2]);
}

void initRenderState(RenderState* state) {
  *state = RenderState{};
}

void setViewSize(RenderState* state, int32_t width, int32_t height) {
  state->width = width;
  state->height = height;
  // A view of no height (a minimised window) keeps the last aspect rather than a non-finite one.
  if (state->camera && height != 0) {
    // For example a view of 800 by 600 gives an aspect of about 1.333.
    state->camera->aspect = static_cast<float>(width) / static_cast<float>(height);
  }
}

void updateScene(RenderState* state) {
  updateTree(state->root);
}

void renderScene(RenderState* state) {
  // No device was made: there is nothing to draw on.
  if (!gDevice) return;
  gDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColourToD3dColor(state->clearColour),
                 1.0f, 0);
  // Culling and blending are reset each frame; drawMeshPart changes the cull mode per slot, while
  // blending stays on for every draw.
  gDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  gDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  gDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  gDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  applyProjection(state->camera);
  gDevice->BeginScene();
  drawSubtree(state->root);
  gDevice->EndScene();
  gDevice->Present(nullptr, nullptr, nullptr, nullptr);
}
