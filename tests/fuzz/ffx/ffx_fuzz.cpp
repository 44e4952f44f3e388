// Loads one ".FFB" file from memory through both programs' readers (the archive is read once, as
// both read it alike) within a budget of the target's own, checks the indices of both Scenes, plays
// each animation quorvane reads on an instance of it, and samples every channel the OpenGL edition
// reads.
#include <cstddef>
#include <cstdint>

#include "check/fuzz_budget.h"
#include "check/gl_scene_check.h"
#include "check/scene_check.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/ffx/ffx_reader.h"
#include "glviewer/model/ffx_reader.h"

namespace {
void sampleEveryChannel(const glviewer::Scene& scene) {
  for (const glviewer::AnimationGroup& group : scene.groups)
    for (const auto& animation : group.animations) {
      if (!animation) continue;
      for (const auto& channel : animation->channels)
        for (float t : {0.0f, 0.75f * animation->length, animation->length, -1.0f}) channel->sample(t);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeBudget budget(kFuzzDecodeLimit);
  std::optional<FfxArchiveBuffer> archive =
      readFfxArchiveFromMemory({data, size}, kFfxMaxArchiveBytes, nullptr, &budget);
  if (!archive) return 0;
  const FfxMembers members = findFfxMembers(*archive, &budget);
  // Each edition's load draws on what the archive left.
  DecodeBudget glBudget = budget;
  if (std::unique_ptr<glviewer::Scene> gl = glviewer::loadFfxSceneFromMembers(members, nullptr, &glBudget)) {
    glviewer::checkSceneIndices(*gl);
    sampleEveryChannel(*gl);
  }
  std::unique_ptr<Scene> scene = loadFfxSceneFromMembers(members, nullptr, &budget);
  if (!scene) return 0;
  checkSceneIndices(*scene);
  InstancePose pose;
  pose.bones.reset(scene->bones.count());
  for (AnimationGroup& group : scene->groups)
    for (auto& animation : group.animations) {
      if (!animation) continue;
      animation->reset(pose);
      for (int step = 0; step < 3; ++step) {
        animation->advance(1.5f);
        animation->apply(pose);
      }
    }
  return 0;
}
