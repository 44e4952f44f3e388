/*
 * Implements the Scene lifetime and the small helpers readers use to fill a Scene. Scenes are
 * reference counted: retainScene and releaseScene move refCount, and the last release unlinks the
 * scene from the current registry before deleting it, whose destructor then clears the arrays in a
 * fixed order. The allocation helpers reset an owning Array to n entries, and names are copied
 * into fixed buffers, cut short when too long.
 */
#include "formats/scene.h"

#include <cstring>

#include "formats/registry.h"

namespace {
void copyText(char* out, size_t room, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  // room must be at least 1; for example, a 300-character text with room 256 keeps 255 characters
  // plus the terminator.
  if (n >= room) n = room - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}
}  // namespace

void Animation::advance(float step) {
  float t = speed * step + time;
  time = t;
  // Time wraps to 0 rather than carrying the overshoot; for example, speed 1, step 0.25, time 0.9
  // and duration 1 give 1.15, which resets to 0. A duration of 0 or less resets on every step.
  if (duration() <= t) time = 0.0f;
}

void Animation::reset(InstancePose&) {
  // The instance is left untouched; only the clock is rewound.
  time = 0.0f;
}

Scene::~Scene() {
  destroyScene(this);
}

void destroyScene(Scene* scene) {
  // The order matters to the renderer: program sets go with the shapes, device textures last.
  scene->shapes.clear();
  scene->bones.clear();
  scene->textures.clear();
  scene->palettes.clear();
  scene->groups.clear();
  scene->deviceTextures.clear();
}

int32_t releaseScene(Scene* scene) {
  // The count after the decrement is returned; after a 0 the caller must not use the scene again.
  int32_t left = --scene->refCount;
  if (left == 0) {
    // The scene is unlinked first so that the registry's list keeps no pointer to freed memory;
    // with no registry it is only deleted.
    if (FormatRegistry* registry = getFormatRegistry()) unlinkScene(registry, scene);
    delete scene;
  }
  return left;
}

void retainScene(Scene* scene) {
  ++scene->refCount;
}

void initShape(Shape* shape) {
  shape->meshes.clear();
  shape->drawLists.clear();
  // Gives the shape the same default name as the field's initializer.
  copyText(shape->name, sizeof shape->name, "Unamed shape");
}

void setShapeName(Shape* shape, const char* text) {
  copyText(shape->name, sizeof shape->name, text);
}

const char* shapeName(const Shape* shape) {
  return shape->name;
}

void newMeshArray(int32_t n, Shape* shape) {
  shape->meshes.reset(n);
}
void newBatchArray(int32_t n, Mesh* mesh) {
  mesh->batches.reset(n);
}
void allocTriangles(int32_t n, Batch* batch) {
  batch->triangles.reset(n);
}
void allocSinglePositions(int32_t n, Mesh* mesh) {
  mesh->singlePositions.reset(n);
}
void allocWeightedPositions(int32_t groups, int32_t terms, Mesh* mesh) {
  mesh->positionGroups.reset(groups);
  mesh->weightedPositions.reset(terms);
}
void allocSingleNormals(int32_t n, Mesh* mesh) {
  mesh->singleNormals.reset(n);
}
void allocWeightedNormals(int32_t groups, int32_t terms, Mesh* mesh) {
  mesh->normalGroups.reset(groups);
  mesh->weightedNormals.reset(terms);
}

void destroyMesh(Mesh* mesh) {
  clearMeshStreams(mesh);
  mesh->batches.clear();
}

void destroyBatch(Batch* batch) {
  batch->triangles.clear();
  batch->slots.clear();
}

void destroyShape(Shape* shape) {
  shape->meshes.clear();
  shape->drawLists.clear();
}

std::unique_ptr<TextureList> newTextureList(const Scene* scene) {
  auto list = std::make_unique<TextureList>();
  list->count = scene->textures.count();
  list->entries.reset(list->count);
  return list;
}

void setAnimationName(Animation* animation, const char* text) {
  copyText(animation->name, sizeof animation->name, text);
}

const char* animationName(const Animation* animation) {
  return animation->name;
}

int32_t currentLod(const InstancePose& instance) {
  return instance.currentShape;
}

void setBoneMatrix(InstancePose& instance, int32_t boneIndex, const Matrix4& matrix) {
  // An index outside the instance's bones is ignored without a report.
  if (boneIndex >= 0 && boneIndex < instance.bones.count()) instance.bones[boneIndex].matrix = matrix;
}
