// Kingdom Hearts models from memory through both programs' readers: any input either gives a
// Scene or none.
#include <cstddef>
#include <cstdint>

#include "formats/kh1/kh1_model.h"
#include "glviewer/model/kh1_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<Scene> scene = readMdls({data, size});
  std::unique_ptr<glviewer::Scene> gl = glviewer::readMdls({data, size});
  return 0;
}
