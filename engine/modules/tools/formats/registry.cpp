/*
 * Binds the four game handlers into the shared HandlerRegistry template: creating a registry
 * passes buildHandlerList as its fill step, and getting or destroying the registry forwards to the
 * template's current instance.
 */
#include "formats/registry.h"

#include "formats/ff12/ff12_handler.h"
#include "formats/ffx/ffx_handler.h"
#include "formats/kh1/kh1_handler.h"
#include "formats/kh2/kh2_handler.h"

FormatRegistry* createFormatRegistry() {
  return FormatRegistry::create(buildHandlerList);
}

void buildHandlerList(FormatRegistry* registry) {
  registry->handlerCount = 0;
  appendHandler(registry, std::make_unique<FfxHandler>());
  appendHandler(registry, std::make_unique<Kh1Handler>());
  appendHandler(registry, std::make_unique<Kh2Handler>());
  appendHandler(registry, std::make_unique<Ff12Handler>());
}

FormatRegistry* getFormatRegistry() {
  return FormatRegistry::current();
}

void destroyFormatRegistry() {
  FormatRegistry::destroyCurrent();
}
