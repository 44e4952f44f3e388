#include <cstring>

#include "formats/ff12/ff12_reader.h"
#include "formats/file_io.h"
#include "formats/format_handler.h"

namespace {
struct alignas(16) AlignedBlock {
  uint8_t bytes[16];
};
}  // namespace

bool Ff12Handler::accepts(const char* path) {
  return extensionIs(path, ".raw");
}

std::unique_ptr<Scene> Ff12Handler::load(const char* path, OpenError* error) {
  Array<AlignedBlock> buffer;
  size_t size = 0;
  {
    auto bytes = readWholeFile(path, kMaxGameFileSize, error);
    if (!bytes) return nullptr;
    size = bytes->size();
    buffer.reset(static_cast<int32_t>((size + 15) / 16));
    if (size) std::memcpy(buffer.data(), bytes->data(), size);
  }
  ReadError refused;
  std::unique_ptr<Scene> scene =
      loadFf12Scene({reinterpret_cast<const uint8_t*>(buffer.data()), size}, &refused);
  if (!scene) setRejected(error, refused);
  return scene;
}

int32_t Ff12Handler::fileKind(const char*) {
  return kModelFile;
}

const char* Ff12Handler::filterString() {
  return "Final Fantasy XII Model (*.RAW)|*.RAW";
}
