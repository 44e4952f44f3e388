// Loads arbitrary bytes as a Final Fantasy XII model; any fault is a finding.
#include <cstddef>
#include <cstdint>

#include "formats/ff12/ff12_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  loadFf12Scene({data, size});
  return 0;
}
