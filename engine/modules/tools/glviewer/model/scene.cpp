/*
 * Tears down a Scene and its Meshes, and sizes their arrays. The destructors call destroyScene and
 * destroyMesh, which empty the arrays in a fixed order. Texture names go through a release hook
 * that the renderer installs, so this code makes no OpenGL call itself.
 */
#include "glviewer/model/scene.h"

namespace glviewer {

namespace {
TextureNameRelease gTextureNameRelease = nullptr;
}

void installTextureNameRelease(TextureNameRelease release) {
  gTextureNameRelease = release;
}

Mesh::~Mesh() {
  destroyMesh(this);
}

SceneMeshSet::~SceneMeshSet() {
  // The array deletes its Meshes from the last to the first.
  meshes.clear();
}

Scene::~Scene() {
  destroyScene(this);
}

void destroyScene(Scene* scene) {
  scene->meshSets.clear();
  scene->bones.clear();
  // The names belong to the renderer's context, which the view keeps current while Scenes go.
  if (scene->texturesUploaded && gTextureNameRelease && !scene->textureNames.empty())
    gTextureNameRelease(scene->textureNames.count(), scene->textureNames.data());
  // Clearing the flag means a Scene drawn again uploads its textures anew instead of binding names
  // that were released.
  scene->texturesUploaded = false;
  scene->textureNames.clear();
  scene->textures.clear();
  scene->palettes.clear();
  scene->groups.clear();
}

void newMeshArray(int32_t n, SceneMeshSet* meshSet) {
  meshSet->meshes.reset(n);
}

void newBatchArray(int32_t n, Mesh* mesh) {
  mesh->batches.reset(n);
}

void deleteBatchArray(Array<Batch>& batches) {
  // The index is signed, so an empty array (count 0) starts at -1 and never enters the loop.
  for (int32_t i = batches.count() - 1; i >= 0; --i) {
    Batch& batch = batches[static_cast<size_t>(i)];
    batch.triangles.clear();
    batch.programSet.reset();
  }
  batches.clear();
}

void destroyMesh(Mesh* mesh) {
  clearMeshStreams(mesh);
  deleteBatchArray(mesh->batches);
}

// The entries array is sized from the Scene's texture count, so a Scene with no textures gets
// count 0 and an empty array.
std::unique_ptr<TextureList> newTextureList(const Scene* scene) {
  auto list = std::make_unique<TextureList>();
  list->count = scene->textures.count();
  list->entries.reset(list->count);
  return list;
}

}  // namespace glviewer
