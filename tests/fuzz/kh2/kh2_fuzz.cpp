// Feeds arbitrary bytes to the Kingdom Hearts 2 model reader from memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/kh2/kh2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  loadKh2Scene(std::span<const uint8_t>(data, size));
  return 0;
}
