/*
 * Sets up this edition's format registry by appending FfxHandler and then Kh1Handler through a
 * builder callback, and passes the current-registry lookup and teardown to HandlerRegistry's
 * static members.
 */
#include "glviewer/model/registry.h"

#include "glviewer/model/ffx_reader.h"
#include "glviewer/model/kh1_reader.h"

namespace glviewer {

namespace {
void buildHandlerList(FormatRegistry* registry) {
  appendHandler(registry, std::make_unique<FfxHandler>());
  appendHandler(registry, std::make_unique<Kh1Handler>());
}
}  // namespace

FormatRegistry* createFormatRegistry() {
  return FormatRegistry::create(buildHandlerList);
}

FormatRegistry* currentFormatRegistry() {
  return FormatRegistry::current();
}

void destroyFormatRegistry() {
  FormatRegistry::destroyCurrent();
}

}  // namespace glviewer
