// Loads one ".FFB" file from memory and plays each animation it carries on an instance of it.
#include <cstddef>
#include <cstdint>

#include "formats/ffx/ffx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<Scene> scene = loadFfxSceneFromMemory({data, size});
  if (!scene) return 0;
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
