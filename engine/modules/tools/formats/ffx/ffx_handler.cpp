#include <cstdio>

#include "formats/ffx/ffa_animation.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/ffx/ffx_reader.h"
#include "formats/format_handler.h"

std::unique_ptr<Scene> loadFfxSceneFromMembers(const FfxMembers& members, ReadError* error) {
  const std::optional<TarMember>& model = members.model;
  if (!model) {
    refuse(error, "no model.ffm member", 0);
    return nullptr;
  }
  auto state = std::make_unique<FfmParseState>();
  state->origin = model->start;
  auto refused = [&]() -> std::unique_ptr<Scene> {
    refuse(error, state->error.reason ? state->error.reason : "malformed archive", state->error.offset);
    return nullptr;
  };
  if (!parseFfm(model->data.data(), static_cast<int32_t>(model->data.size()), state.get())) return refused();
  std::unique_ptr<Scene> scene = buildFfxScene(*state);
  if (!scene) return refused();

  scene->groups.reset(4);
  for (int32_t n = 1; n <= 4; ++n) {
    AnimationGroup& group = scene->groups[n - 1];
    std::snprintf(group.name, sizeof group.name, "%s", kFfxGroupNames[n - 1]);
    const std::optional<TarMember>& member = members.animations[n - 1];
    FfaContext context;
    int32_t count = 0;
    if (member) {
      context.origin = member->start;
      if (!readFfaHeader(member->data.data(), static_cast<int32_t>(member->data.size()), &context,
                         state.get()))
        return refused();
      count = context.animationCount;
    }
    group.animations.reset(count);
    for (int32_t i = 0; i < count; ++i) {
      group.animations[i] = readFfaAnimation(i, context);
      if (!group.animations[i]) return refused();
    }
  }
  return scene;
}

std::unique_ptr<Scene> loadFfxSceneFromImage(std::span<const uint8_t> image, ReadError* error) {
  return loadFfxSceneFromMembers(findFfxMembers(image), error);
}

std::unique_ptr<Scene> loadFfxSceneFromMemory(std::span<const uint8_t> file, ReadError* error) {
  std::optional<FfxArchiveBuffer> archive = readFfxArchiveFromMemory(file, kFfxMaxArchiveBytes, error);
  if (!archive) return nullptr;
  return loadFfxSceneFromMembers(findFfxMembers(*archive), error);
}

bool FfxHandler::accepts(const char* path) {
  return ffxAccepts(path);
}

std::unique_ptr<Scene> FfxHandler::load(const char* path, OpenError* error) {
  ReadError refused;
  std::optional<FfxArchiveBuffer> archive = readFfxArchive(path, kFfxMaxArchiveBytes, error, &refused);
  std::unique_ptr<Scene> scene =
      archive ? loadFfxSceneFromMembers(findFfxMembers(*archive), &refused) : nullptr;
  if (!scene && refused) setRejected(error, refused);
  return scene;
}

int32_t FfxHandler::fileKind(const char* path) {
  return ffxFileKind(path);
}

const char* FfxHandler::filterString() {
  return "Final Fantasy X / X2 Model (*.FFB)|*.FFB";
}
