#pragma once
// The handler interface and the registry both viewers keep, over either edition's Scene form: the
// handlers in order of precedence (at most 10), which are asked in turn whether they take a path,
// and the list of the Scenes loaded so far, linked through each Scene's `next`. An edition's
// registry is this with its own handler list.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "formats/byte_reader.h"
#include "formats/file_io.h"
#include "formats/file_kinds.h"
#include "formats/read_error.h"

// What a game reader of either edition answers: whether it takes a path, the load into a new Scene
// of the edition's form with the limit of what it may hold, and what kind of file the path is.
// Handlers are deleted through it.
template <class SceneT>
class SceneHandler {
 public:
  virtual ~SceneHandler() = default;
  virtual bool accepts(const char* path) = 0;
  // A new Scene, or null when the file cannot be read; `error`, when given, then says why.
  // Everything the load allocates is charged to `budget`; a load it refuses says kTooLarge.
  virtual std::unique_ptr<SceneT> load(const char* path, OpenError* error, DecodeBudget& budget) = 0;
  // The same within a budget of the format's own limit.
  std::unique_ptr<SceneT> load(const char* path, OpenError* error = nullptr) {
    DecodeBudget budget(decodeLimit());
    return load(path, error, budget);
  }
  // What a load of this format may hold, whatever the size of its file.
  virtual size_t decodeLimit() const = 0;
  // kNotThisFormat, kModelFile or kAnimationFile.
  virtual int32_t fileKind(const char* path) = 0;
};

template <class Handler, class SceneT>
struct HandlerRegistry {
  static constexpr int32_t kMaxHandlers = 10;
  HandlerRegistry() = default;
  HandlerRegistry(const HandlerRegistry&) = delete;
  HandlerRegistry& operator=(const HandlerRegistry&) = delete;
  // The listed Scenes, then the handlers in order. A registry freed directly stops being the
  // current one.
  ~HandlerRegistry();

  int32_t handlerCount = 0;
  std::unique_ptr<Handler> handlers[kMaxHandlers];  // in order of precedence
  SceneT* firstScene = nullptr;                     // the loaded-scene list; the registry frees it
  OpenError lastError;                              // why the last openScene gave no Scene

  // A new registry with the handlers the edition's list appends and no Scenes; it becomes the
  // edition's current registry.
  static HandlerRegistry* create(void (*buildHandlerList)(HandlerRegistry* registry)) {
    auto* registry = new HandlerRegistry;
    buildHandlerList(registry);
    current_ = registry;
    return registry;
  }
  static HandlerRegistry* current() { return current_; }
  // Frees the current registry, when there is one (its Scenes first, then its handlers).
  static void destroyCurrent() {
    HandlerRegistry* registry = std::exchange(current_, nullptr);
    delete registry;
  }

 private:
  inline static HandlerRegistry* current_ = nullptr;
};

// Appends a handler to the list, after those already there.
template <class Handler, class SceneT, class Made>
void appendHandler(HandlerRegistry<Handler, SceneT>* registry, std::unique_ptr<Made> handler) {
  if (registry->handlerCount < registry->kMaxHandlers)
    registry->handlers[registry->handlerCount++] = std::move(handler);
}

// The handler at index, or null when index is negative or not below handlerCount.
template <class Handler, class SceneT>
Handler* handlerAt(HandlerRegistry<Handler, SceneT>* registry, int32_t index) {
  if (index < 0 || index >= registry->handlerCount) return nullptr;
  return registry->handlers[index].get();
}

// The first of the handlers, in order, that accepts the path; null when none does.
template <class Handler, class SceneT>
Handler* firstAcceptingHandler(HandlerRegistry<Handler, SceneT>* registry, const char* path) {
  for (int32_t i = 0; i < registry->handlerCount; ++i) {
    Handler* handler = registry->handlers[i].get();
    if (handler && handler->accepts(path)) return handler;
  }
  return nullptr;
}

// The kind the first handler that accepts the path gives; 0 when none does.
template <class Handler, class SceneT>
int32_t registryFileKind(HandlerRegistry<Handler, SceneT>* registry, const char* path) {
  Handler* handler = firstAcceptingHandler(registry, path);
  return handler ? handler->fileKind(path) : kNotThisFormat;
}

// The load of the first handler that accepts the path; null when none does.
template <class Handler, class SceneT>
std::unique_ptr<SceneT> registryLoad(HandlerRegistry<Handler, SceneT>* registry, const char* path) {
  Handler* handler = firstAcceptingHandler(registry, path);
  return handler ? handler->load(path) : nullptr;
}

// A model file (kind 1) loaded and linked at the tail of the list; null, with the list as it was,
// for any other path or a file that does not load. The registry's `lastError` says why (kNone
// after a success). Both steps ask the handlers from the start, as registryFileKind and
// registryLoad do.
template <class Handler, class SceneT>
SceneT* openScene(HandlerRegistry<Handler, SceneT>* registry, const char* path) {
  OpenError& error = registry->lastError;
  error = {};
  Handler* handler = firstAcceptingHandler(registry, path);
  if (!handler) {
    setUnhandled(path, &error);
    return nullptr;
  }
  if (handler->fileKind(path) != kModelFile) {
    setOpenError(&error, OpenFailure::kNotAModel);
    return nullptr;
  }
  handler = firstAcceptingHandler(registry, path);
  if (!handler) {
    setRejected(&error, {});
    return nullptr;
  }
  // The one budget of the whole load, whichever reader takes the file.
  DecodeBudget budget(handler->decodeLimit());
  std::unique_ptr<SceneT> loaded = handler->load(path, &error, budget);
  if (!loaded) {
    // A handler that gave no reason still failed to read the file.
    if (error.failure == OpenFailure::kNone) setRejected(&error, {});
    return nullptr;
  }
  SceneT* scene = loaded.release();
  scene->next = nullptr;
  SceneT** tail = &registry->firstScene;
  while (*tail) tail = &(*tail)->next;
  *tail = scene;
  return scene;
}

// Why the last openScene on this registry gave no Scene (kNone after a success, and without a
// registry).
template <class Handler, class SceneT>
const OpenError& lastOpenError(const HandlerRegistry<Handler, SceneT>* registry) {
  static const OpenError kNothing;
  return registry ? registry->lastError : kNothing;
}
inline const OpenError& lastOpenError(std::nullptr_t) {
  static const OpenError kNothing;
  return kNothing;
}

// Takes the Scene out of the list; one that is not there leaves the list as it was.
template <class Handler, class SceneT>
void unlinkScene(HandlerRegistry<Handler, SceneT>* registry, SceneT* scene) {
  for (SceneT** link = &registry->firstScene; *link; link = &(*link)->next) {
    if (*link == scene) {
      *link = scene->next;
      scene->next = nullptr;
      return;
    }
  }
}

// Destroys and frees every listed Scene, head first, whatever its refCount, and empties the list.
template <class Handler, class SceneT>
void clearScenes(HandlerRegistry<Handler, SceneT>* registry) {
  SceneT* scene = std::exchange(registry->firstScene, nullptr);
  while (scene) {
    SceneT* next = scene->next;
    delete scene;
    scene = next;
  }
}

template <class Handler, class SceneT>
HandlerRegistry<Handler, SceneT>::~HandlerRegistry() {
  clearScenes(this);
  for (int32_t i = 0; i < handlerCount; ++i) handlers[i].reset();
  if (current_ == this) current_ = nullptr;
}
