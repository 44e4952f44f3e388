// Feeds arbitrary bytes to the Kingdom Hearts 2 model reader from memory, within the target's budget,
// and checks the indices of the Scene it gives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check/fuzz_budget.h"
#include "check/scene_check.h"
#include "formats/kh2/kh2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeBudget budget(kFuzzDecodeLimit);
  if (std::unique_ptr<Scene> scene = loadKh2Scene(std::span<const uint8_t>(data, size), nullptr, &budget))
    checkSceneIndices(*scene);
  return 0;
}
