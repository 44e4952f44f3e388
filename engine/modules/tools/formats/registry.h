#pragma once
// quorvane's format registry: its four handlers in order of precedence (Final Fantasy X / X-2,
// Kingdom Hearts, Kingdom Hearts 2, Final Fantasy XII) and the loaded Scenes. Asking the handlers,
// opening a model and the scene list are the registry operations both editions share.

#include "formats/format_handler.h"
#include "formats/handler_registry.h"
#include "formats/scene.h"

using FormatRegistry = HandlerRegistry<FormatHandler, Scene>;

// A new registry filled by buildHandlerList, with no Scenes; it becomes the current one.
FormatRegistry* createFormatRegistry();
// Empties the list, then appends a new FfxHandler, Kh1Handler, Kh2Handler and Ff12Handler.
void buildHandlerList(FormatRegistry* registry);
FormatRegistry* getFormatRegistry();
// The current registry's Scenes, then its handlers in order, then the registry.
void destroyFormatRegistry();
