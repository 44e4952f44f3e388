#include "formats/ff12/ff12_reader.h"
#include "formats/file_io.h"
#include "formats/format_handler.h"

// The reader takes the file in a 16-byte-aligned block, which new[] gives.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);

bool Ff12Handler::accepts(const char* path) {
  return extensionIs(path, ".raw");
}

std::unique_ptr<Scene> Ff12Handler::load(const char* path, OpenError* error) {
  std::optional<Array<uint8_t>> bytes = readWholeFile(path, kMaxGameFileSize, error);
  if (!bytes) return nullptr;
  ReadError refused;
  std::unique_ptr<Scene> scene = loadFf12Scene({bytes->data(), bytes->size()}, &refused);
  if (!scene) setRejected(error, refused);
  return scene;
}

int32_t Ff12Handler::fileKind(const char*) {
  return kModelFile;
}

const char* Ff12Handler::filterString() {
  return "Final Fantasy XII Model (*.RAW)|*.RAW";
}
