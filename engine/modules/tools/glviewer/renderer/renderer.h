#pragma once
// quorvane-gl's drawing on OpenGL's fixed functions in a compatibility context: the frame's state
// and projection, a model instance's skinned meshes part by part with its wireframe overlay,
// normal lines and skeleton, and a Scene's textures uploaded once. Geometry arrives in world
// space, so the model-view matrix stays the identity and the camera's look-at goes into the
// projection. The caller makes the context current before renderScene and swaps after it.

#include <cstdint>

#include "glviewer/model/scene.h"
#include "glviewer/renderer/model_instance.h"
#include "glviewer/renderer/scene_graph.h"

namespace glviewer {

struct RenderState {
  float clearColour[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  int32_t width = 0, height = 0;  // the view's client size in pixels
  RootNode* root = nullptr;
  CameraNode* camera = nullptr;
};

// The DrawFlags of the instance being drawn.
extern const int32_t* gCurrentDrawFlags;

// Also the camera's aspect, width / height; a view of no height keeps the aspect it had.
void setViewSize(RenderState* state, int32_t width, int32_t height);
// One frame: update pass, state, clear, projection and light, draw pass.
void renderScene(RenderState* state);
// The projection (orthographic 0, perspective 1, none otherwise) times the camera's look-at, and
// light 0 at the eye.
void applyProjection(const CameraNode* camera);

void drawInstance(ModelInstance* instance);
// The parts of the first pass in order, then those of the second pass.
void drawSkinnedMesh(SkinnedMesh* skinnedMesh);
void drawMeshPart(MeshPart* part);
void drawBones(const ModelInstance* instance);
// Makes the Scene's texture names, one RGBA texture each, of its level 0 alone.
void uploadTextures(Scene* scene);
void bindMaterial(const PartMaterial* material);
void unbindMaterial(const PartMaterial* material);

}  // namespace glviewer
