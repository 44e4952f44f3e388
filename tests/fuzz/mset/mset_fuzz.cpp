// Feeds arbitrary bytes to the Kingdom Hearts ".mset" reader from memory, within the target's
// budget, checks the indices of the Scene it fills, and touches every motion's bytes so a motion that points
// outside the buffer is caught.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check/fuzz_budget.h"
#include "check/scene_check.h"
#include "formats/kh1/kh1_mset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scene scene;
  DecodeBudget budget(kFuzzDecodeLimit);
  if (!loadKh1Mset(std::span<const uint8_t>(data, size), scene, &budget)) return 0;
  checkSceneIndices(scene);
  volatile uint8_t sum = 0;
  for (const std::unique_ptr<Animation>& a : scene.groups[0].animations) {
    const auto* motion = static_cast<const EeAnimation*>(a.get());
    for (int32_t i = 0; i < motion->motionLength; ++i)
      sum = static_cast<uint8_t>(sum + motion->motionData[i]);
  }
  return 0;
}
