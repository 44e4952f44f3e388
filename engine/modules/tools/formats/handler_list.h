#pragma once
// What both viewers' registries do alike, over either edition's handlers and Scenes: ask the
// handlers in order of precedence, and keep the loaded-scene list linked through each Scene's
// `next`.

#include <cstdint>
#include <memory>

#include "formats/file_kinds.h"

// The first of the registry's handlers, in order, that accepts the path; null when none does.
template <class Registry>
auto* firstAcceptingHandler(Registry* registry, const char* path) {
  for (int32_t i = 0; i < registry->handlerCount; ++i) {
    auto* handler = registry->handlers[i].get();
    if (handler && handler->accepts(path)) return handler;
  }
  return static_cast<decltype(registry->handlers[0].get())>(nullptr);
}

template <class Registry>
int32_t fileKindOf(Registry* registry, const char* path) {
  auto* handler = firstAcceptingHandler(registry, path);
  return handler ? handler->fileKind(path) : kNotThisFormat;
}

template <class Registry>
auto loadWith(Registry* registry, const char* path) {
  auto* handler = firstAcceptingHandler(registry, path);
  return handler ? handler->load(path) : nullptr;
}

// Links a Scene at the tail of the list and gives it back.
template <class SceneT>
SceneT* appendToSceneList(SceneT** head, SceneT* scene) {
  scene->next = nullptr;
  SceneT** tail = head;
  while (*tail) tail = &(*tail)->next;
  *tail = scene;
  return scene;
}

// A model file (kind 1) loaded and linked at the tail of the list; null, with the list as it
// was, for any other path or a file that does not load. Both steps ask the handlers again.
template <class Registry>
auto* openSceneIn(Registry* registry, const char* path) {
  auto loaded = fileKindOf(registry, path) == kModelFile ? loadWith(registry, path) : nullptr;
  auto* scene = loaded.release();
  return scene ? appendToSceneList(&registry->firstScene, scene) : scene;
}

// Frees every listed Scene, head first, and empties the list.
template <class SceneT>
void deleteSceneList(SceneT** head) {
  SceneT* scene = *head;
  *head = nullptr;
  while (scene) {
    SceneT* next = scene->next;
    delete scene;
    scene = next;
  }
}
