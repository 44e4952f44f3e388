#pragma once
// Game readers behind one interface, and the registry that asks them in order of precedence.

#include <cstdint>
#include <memory>

#include "formats/file_kinds.h"
#include "formats/read_error.h"
#include "formats/scene.h"

class FormatHandler {
 public:
  virtual ~FormatHandler() = default;
  virtual bool accepts(const char* path) = 0;
  // A new Scene, or null when the file cannot be read; `error`, when given, then says why.
  virtual std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) = 0;
  virtual int32_t fileKind(const char* path) = 0;
  virtual const char* filterString() = 0;
};

class FfxHandler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};

// Building it prepares the Kingdom Hearts motion engine with the stored game program.
class Kh1Handler final : public FormatHandler {
 public:
  Kh1Handler();
  ~Kh1Handler() override;
  bool accepts(const char* path) override;
  std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};

class Kh2Handler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};

class Ff12Handler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  std::unique_ptr<Scene> load(const char* path, OpenError* error = nullptr) override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};

struct FormatRegistry {
  static constexpr int32_t kMaxHandlers = 10;
  FormatRegistry() = default;
  FormatRegistry(const FormatRegistry&) = delete;
  FormatRegistry& operator=(const FormatRegistry&) = delete;
  ~FormatRegistry();

  int32_t handlerCount = 0;
  std::unique_ptr<FormatHandler> handlers[kMaxHandlers];
  Scene* firstScene = nullptr;  // the loaded-scene list, linked through Scene::next
  OpenError lastError;          // why the last openScene gave no Scene
};

FormatRegistry* createFormatRegistry();
void buildHandlerList(FormatRegistry* registry);
FormatRegistry* getFormatRegistry();
FormatHandler* handlerAt(FormatRegistry* registry, int32_t index);
int32_t registryFileKind(FormatRegistry* registry, const char* path);
std::unique_ptr<Scene> registryLoad(FormatRegistry* registry, const char* path);
// Sets the registry's last open error: kNone when it returns a Scene.
Scene* openScene(FormatRegistry* registry, const char* path);
// Why the last openScene on this registry gave no Scene (kNone after a success).
const OpenError& lastOpenError(const FormatRegistry* registry);
void unlinkScene(FormatRegistry* registry, Scene* scene);
void clearScenes(FormatRegistry* registry);
void destroyFormatRegistry();
