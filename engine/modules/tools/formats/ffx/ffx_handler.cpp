#include "formats/format_handler.h"

bool FfxHandler::accepts(const char* path) { return extensionIs(path, ".FFB"); }

std::unique_ptr<Scene> FfxHandler::load(const char*) { return nullptr; }

int32_t FfxHandler::fileKind(const char*) { return kModelFile; }

const char* FfxHandler::filterString() { return "Final Fantasy X / X2 Model (*.FFB)|*.FFB"; }
