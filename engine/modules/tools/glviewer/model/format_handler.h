#pragma once
// The interface the OpenGL edition's two readers serve: the one quorvane's handlers answer too,
// without a filter or a dialog. Which paths each handler takes and what kind of file it calls them
// are quorvane's rules.

#include "formats/file_kinds.h"
#include "formats/handler_registry.h"
#include "glviewer/model/scene.h"

namespace glviewer {

using FormatHandler = SceneHandler<Scene>;

}  // namespace glviewer
