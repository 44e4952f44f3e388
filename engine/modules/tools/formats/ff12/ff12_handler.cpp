/*
 * Connects the .raw model reader to the FormatHandler interface: files are picked by extension,
 * read whole through loadWholeFile, and parsed by loadFf12Scene, which charges the same
 * DecodeBudget the load was given.
 */
#include "formats/ff12/ff12_handler.h"

#include "formats/ff12/ff12_reader.h"
#include "formats/file_io.h"
#include "formats/file_kinds.h"

// The reader takes the file in a 16-byte-aligned block, which new[] gives.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);

bool Ff12Handler::accepts(const char* path) {
  return extensionIs(path, ".raw");
}

std::unique_ptr<Scene> Ff12Handler::load(const char* path, OpenError* error, DecodeBudget& budget) {
  return loadWholeFile(path, error, budget, [&budget](Array<uint8_t>& bytes, ReadError* refused) {
    return loadFf12Scene({bytes.data(), bytes.size()}, refused, &budget);
  });
}

size_t Ff12Handler::decodeLimit() const {
  return kFf12DecodeLimit;
}

// Every path is reported as a model file; the path itself is never examined.
int32_t Ff12Handler::fileKind(const char*) {
  return kModelFile;
}

const char* Ff12Handler::filterString() {
  return "Final Fantasy XII Model (*.RAW)|*.RAW";
}
