// Kingdom Hearts models from memory through both programs' readers, each within the target's budget:
// any input either gives a Scene whose indices are in range, or none.
#include <cstddef>
#include <cstdint>

#include "check/fuzz_budget.h"
#include "check/gl_scene_check.h"
#include "check/scene_check.h"
#include "formats/kh1/kh1_model.h"
#include "glviewer/model/kh1_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeBudget budget(kFuzzDecodeLimit), glBudget(kFuzzDecodeLimit);
  if (std::unique_ptr<Scene> scene = readMdls({data, size}, nullptr, &budget)) checkSceneIndices(*scene);
  if (std::unique_ptr<glviewer::Scene> gl = glviewer::readMdls({data, size}, nullptr, &glBudget))
    glviewer::checkSceneIndices(*gl);
  return 0;
}
