#pragma once
// The OpenGL edition's two readers behind one interface, and its registry with the list of loaded
// Scenes. Which paths each handler takes and what kind of file it calls them are quorvane's rules.

#include <cstdint>
#include <memory>

#include "formats/read_error.h"
#include "glviewer/model/scene.h"

namespace glviewer {

class FormatHandler {
 public:
  // Handlers are deleted through this base, so the destructor is virtual.
  virtual ~FormatHandler() = default;
  virtual bool accepts(const char* path) = 0;
  // A new Scene, or null when the file cannot be read, with why in `error` when given.
  virtual std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) = 0;
  // 0 not this format, 1 a model, 2 an animation.
  virtual int32_t fileKind(const char* path) = 0;
};

// ".FFB" archives, models.
class FfxHandler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) override;
  int32_t fileKind(const char* path) override;
};

// ".MDLS" models; ".MSET" motions are recognised and never loaded.
class Kh1Handler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) override;
  int32_t fileKind(const char* path) override;
};

struct FormatRegistry {
  static constexpr int32_t kMaxHandlers = 10;
  FormatRegistry() = default;
  FormatRegistry(const FormatRegistry&) = delete;
  FormatRegistry& operator=(const FormatRegistry&) = delete;
  ~FormatRegistry();

  int32_t handlerCount = 0;
  std::unique_ptr<FormatHandler> handlers[kMaxHandlers];  // in order of precedence
  Scene* firstScene = nullptr;                            // the loaded-scene list, linked through next
  OpenError lastError;                                    // why the last openScene gave no Scene
};

// A new registry with FfxHandler, then Kh1Handler, and no Scenes; it becomes the current one.
FormatRegistry* createFormatRegistry();
FormatRegistry* currentFormatRegistry();
// The kind the first handler that accepts the path gives; 0 when none does.
int32_t registryFileKind(FormatRegistry* registry, const char* path);
// The load of the first handler that accepts the path; null when none does.
std::unique_ptr<Scene> registryLoad(FormatRegistry* registry, const char* path);
// Loads a model file (kind 1) and appends its Scene to the list; null, with the list as it was,
// for any other path or a file that does not load.
Scene* openScene(FormatRegistry* registry, const char* path);
// Why the last openScene on this registry gave no Scene (kNone after a success).
const OpenError& lastOpenError(const FormatRegistry* registry);
// Destroys and frees every listed Scene, head first, whatever its refCount.
void clearScenes(FormatRegistry* registry);
// The current registry's Scenes, then its handlers in order, then the registry.
void destroyFormatRegistry();

}  // namespace glviewer
