#include "formats/kh2/kh2_handler.h"

#include <cstring>
#include <memory>
#include <string>

#include "formats/file_io.h"
#include "formats/file_kinds.h"
#include "formats/kh2/kh2_reader.h"

bool Kh2Handler::accepts(const char* path) {
  uint8_t magic[4];
  return readFileStart(path, magic, sizeof magic) && std::memcmp(magic, "BAR\x01", 4) == 0;
}

std::unique_ptr<Scene> Kh2Handler::load(const char* path, OpenError* error, DecodeBudget& budget) {
  std::unique_ptr<Scene> scene =
      loadWholeFile(path, error, budget, [&budget](Array<uint8_t>& image, ReadError* refused) {
        return loadKh2Scene({image.data(), image.size()}, refused, &budget);
      });
  if (!scene) return nullptr;
  // The companion motion file is read and dropped: this format's Scenes carry no animations. It
  // passes a block at a time, so the load never holds it.
  std::string motions(path);
  if (size_t dot = motions.rfind('.'); dot != std::string::npos) motions.resize(dot);
  motions += ".mset";
  readAndDiscard(motions.c_str(), kMaxGameFileSize);
  return scene;
}

size_t Kh2Handler::decodeLimit() const {
  return kKh2DecodeLimit;
}

int32_t Kh2Handler::fileKind(const char* path) {
  return extensionIs(path, ".mset") ? kAnimationFile : kModelFile;
}

const char* Kh2Handler::filterString() {
  return "Kingdom Hearts 2 Model (*.MDLX)|*.MDLX|Kingdom Hearts 2 Animation (*.MSET)|*.MSET";
}
