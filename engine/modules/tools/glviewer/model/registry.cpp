#include "formats/file_kinds.h"
#include "formats/handler_list.h"
#include "glviewer/model/ffx_reader.h"
#include "glviewer/model/format_handler.h"
#include "glviewer/model/kh1_reader.h"

namespace glviewer {

namespace {
FormatRegistry* gFormatRegistry = nullptr;
}

bool FfxHandler::accepts(const char* path) {
  return ffxAccepts(path);
}

int32_t FfxHandler::fileKind(const char* path) {
  return ffxFileKind(path);
}

std::unique_ptr<Scene> FfxHandler::load(const char* path, OpenError* error) {
  return loadFfxScene(path, error);
}

bool Kh1Handler::accepts(const char* path) {
  return kh1Accepts(path);
}

int32_t Kh1Handler::fileKind(const char* path) {
  return kh1FileKind(path);
}

std::unique_ptr<Scene> Kh1Handler::load(const char* path, OpenError* error) {
  return loadKh1Scene(path, error);
}

FormatRegistry::~FormatRegistry() {
  clearScenes(this);
  for (int32_t i = 0; i < handlerCount; ++i) handlers[i].reset();
  if (gFormatRegistry == this) gFormatRegistry = nullptr;
}

FormatRegistry* createFormatRegistry() {
  auto* registry = new FormatRegistry;
  registry->handlers[registry->handlerCount++] = std::make_unique<FfxHandler>();
  registry->handlers[registry->handlerCount++] = std::make_unique<Kh1Handler>();
  gFormatRegistry = registry;
  return registry;
}

FormatRegistry* currentFormatRegistry() {
  return gFormatRegistry;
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

void clearScenes(FormatRegistry* registry) {
  deleteSceneList(&registry->firstScene);
}

void destroyFormatRegistry() {
  if (!gFormatRegistry) return;
  FormatRegistry* registry = gFormatRegistry;
  gFormatRegistry = nullptr;
  delete registry;  // Scenes first, then the handlers in order
}

}  // namespace glviewer
