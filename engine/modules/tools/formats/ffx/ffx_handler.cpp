#include <cstdio>

#include "formats/ffx/ffa_animation.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/ffx/ffx_reader.h"
#include "formats/format_handler.h"

std::unique_ptr<Scene> loadFfxSceneFromImage(std::span<const uint8_t> image) {
  std::optional<TarMember> model = findFfmMember(image);
  if (!model) return nullptr;
  auto state = std::make_unique<FfmParseState>();
  if (!parseFfm(model->data.data(), static_cast<int32_t>(model->data.size()), state.get())) return nullptr;
  std::unique_ptr<Scene> scene = buildFfxScene(*state);
  if (!scene) return nullptr;

  scene->groups.reset(4);
  for (int32_t n = 1; n <= 4; ++n) {
    AnimationGroup& group = scene->groups[n - 1];
    std::snprintf(group.name, sizeof group.name, "%s", kFfxGroupNames[n - 1]);
    std::optional<TarMember> member = findFfaMember(image, n);
    FfaContext context;
    int32_t count = 0;
    if (member) {
      if (!readFfaHeader(member->data.data(), static_cast<int32_t>(member->data.size()), &context,
                         state.get()))
        return nullptr;
      count = context.animationCount;
    }
    group.animations.reset(count);
    for (int32_t i = 0; i < count; ++i) {
      group.animations[i] = readFfaAnimation(i, context);
      if (!group.animations[i]) return nullptr;
    }
  }
  return scene;
}

std::unique_ptr<Scene> loadFfxSceneFromMemory(std::span<const uint8_t> file) {
  std::optional<FfxArchiveBuffer> archive = readFfxArchiveFromMemory(file);
  if (!archive) return nullptr;
  return loadFfxSceneFromImage(archive->image());
}

bool FfxHandler::accepts(const char* path) {
  return ffxAccepts(path);
}

std::unique_ptr<Scene> FfxHandler::load(const char* path) {
  std::optional<FfxArchiveBuffer> archive = readFfxArchive(path);
  if (!archive) return nullptr;
  return loadFfxSceneFromImage(archive->image());
}

int32_t FfxHandler::fileKind(const char* path) {
  return ffxFileKind(path);
}

const char* FfxHandler::filterString() {
  return "Final Fantasy X / X2 Model (*.FFB)|*.FFB";
}
