#pragma once
// What both viewers' registries do alike, over either edition's handlers and Scenes: ask the
// handlers in order of precedence, and keep the loaded-scene list linked through each Scene's
// `next`.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "formats/file_kinds.h"
#include "formats/read_error.h"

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
// was, for any other path or a file that does not load, and the registry's `lastError` says why.
// Both steps ask the handlers from the start, as registryFileKind and registryLoad do.
template <class Registry>
auto* openSceneIn(Registry* registry, const char* path) {
  using SceneT = std::remove_pointer_t<decltype(registry->firstScene)>;
  OpenError& error = registry->lastError;
  error = {};
  auto* handler = firstAcceptingHandler(registry, path);
  if (!handler) {
    setUnhandled(path, &error);
    return static_cast<SceneT*>(nullptr);
  }
  if (handler->fileKind(path) != kModelFile) {
    setOpenError(&error, OpenFailure::kNotAModel);
    return static_cast<SceneT*>(nullptr);
  }
  handler = firstAcceptingHandler(registry, path);
  std::unique_ptr<SceneT> loaded = handler ? handler->load(path, &error) : nullptr;
  if (!loaded) {
    // A handler that gave no reason still failed to read the file.
    if (error.failure == OpenFailure::kNone) setRejected(&error, {});
    return static_cast<SceneT*>(nullptr);
  }
  return appendToSceneList(&registry->firstScene, loaded.release());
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
