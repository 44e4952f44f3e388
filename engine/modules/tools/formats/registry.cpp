
#include "formats/format_handler.h"
#include "formats/handler_list.h"

namespace {
FormatRegistry* gFormatRegistry = nullptr;
}  // namespace



FormatRegistry::~FormatRegistry() {
  clearScenes(this);
  for (auto& h : handlers) h.reset();
  // A registry freed directly must not stay reachable through getFormatRegistry().
  if (gFormatRegistry == this) gFormatRegistry = nullptr;
}

FormatRegistry* createFormatRegistry() {
  auto* registry = new FormatRegistry;
  buildHandlerList(registry);
  registry->firstScene = nullptr;
  gFormatRegistry = registry;
  return registry;
}

void buildHandlerList(FormatRegistry* registry) {
  registry->handlerCount = 0;
  registry->handlers[registry->handlerCount++] = std::make_unique<FfxHandler>();
  registry->handlers[registry->handlerCount++] = std::make_unique<Kh1Handler>();
  registry->handlers[registry->handlerCount++] = std::make_unique<Kh2Handler>();
  registry->handlers[registry->handlerCount++] = std::make_unique<Ff12Handler>();
}

FormatRegistry* getFormatRegistry() {
  return gFormatRegistry;
}

FormatHandler* handlerAt(FormatRegistry* registry, int32_t index) {
  if (index < 0 || index >= registry->handlerCount) return nullptr;
  return registry->handlers[index].get();
}

int32_t registryFileKind(FormatRegistry* registry, const char* path) {
  return fileKindOf(registry, path);
}

std::unique_ptr<Scene> registryLoad(FormatRegistry* registry, const char* path) {
  return loadWith(registry, path);
}

Scene* openScene(FormatRegistry* registry, const char* path) {
  return openSceneIn(registry, path);
}

const OpenError& lastOpenError(const FormatRegistry* registry) {
  static const OpenError kNothing;
  return registry ? registry->lastError : kNothing;
}

void unlinkScene(FormatRegistry* registry, Scene* scene) {
  for (Scene** link = &registry->firstScene; *link; link = &(*link)->next) {
    if (*link == scene) {
      *link = scene->next;
      scene->next = nullptr;
      return;
    }
  }
}

void clearScenes(FormatRegistry* registry) {
  deleteSceneList(&registry->firstScene);
}

void destroyFormatRegistry() {
  if (!gFormatRegistry) return;
  FormatRegistry* registry = gFormatRegistry;
  gFormatRegistry = nullptr;
  delete registry;  // scenes first, then the handlers in order
}
