#include "formats/format_handler.h"

bool Ff12Handler::accepts(const char* path) { return extensionIs(path, ".raw"); }

std::unique_ptr<Scene> Ff12Handler::load(const char*) { return nullptr; }

int32_t Ff12Handler::fileKind(const char*) { return kModelFile; }

const char* Ff12Handler::filterString() { return "Final Fantasy XII Model (*.RAW)|*.RAW"; }
