/*
 * Forwards each FormatHandler call for ".FFB" archives to the FFX reader's free functions, so that
 * acceptance, file kind and loading all follow that reader, with the caller's budget passed
 * through to the load.
 */
#include "formats/ffx/ffx_handler.h"

#include "formats/ffx/ffx_reader.h"
#include "formats/file_kinds.h"

bool FfxHandler::accepts(const char* path) {
  return ffxAccepts(path);
}

std::unique_ptr<Scene> FfxHandler::load(const char* path, OpenError* error, DecodeBudget& budget) {
  return readFfxFile(path, error, &budget);
}

size_t FfxHandler::decodeLimit() const {
  return kFfxDecodeLimit;
}

int32_t FfxHandler::fileKind(const char* path) {
  return ffxFileKind(path);
}

const char* FfxHandler::filterString() {
  return "Final Fantasy X / X2 Model (*.FFB)|*.FFB";
}
