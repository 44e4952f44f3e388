#pragma once
// The OpenGL edition's format registry: FfxHandler, then Kh1Handler, and the loaded Scenes. Asking
// the handlers, opening a model and the scene list are the registry operations both editions share.

#include "formats/handler_registry.h"
#include "glviewer/model/format_handler.h"
#include "glviewer/model/scene.h"

namespace glviewer {

using FormatRegistry = HandlerRegistry<FormatHandler, Scene>;
using ::clearScenes;
using ::lastOpenError;
using ::openScene;
using ::registryFileKind;
using ::registryLoad;

// A new registry with FfxHandler, then Kh1Handler, and no Scenes; it becomes the current one.
FormatRegistry* createFormatRegistry();
FormatRegistry* currentFormatRegistry();
// The current registry's Scenes, then its handlers in order, then the registry.
void destroyFormatRegistry();

}  // namespace glviewer
