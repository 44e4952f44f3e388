// Loads arbitrary bytes as a Final Fantasy XII model within the target's budget; any fault, or an
// index of the Scene out of range, is a finding.
#include <cstddef>
#include <cstdint>

#include "check/fuzz_budget.h"
#include "check/scene_check.h"
#include "formats/ff12/ff12_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeBudget budget(kFuzzDecodeLimit);
  if (std::unique_ptr<Scene> scene = loadFf12Scene({data, size}, nullptr, &budget)) checkSceneIndices(*scene);
  return 0;
}
