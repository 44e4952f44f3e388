#pragma once
// The interface every game reader of quorvane serves: the one both editions' handlers answer, and
// the open dialog's filter. Each format's handler lives with its reader; the registry asks them in
// order of precedence.

#include "formats/file_kinds.h"
#include "formats/handler_registry.h"
#include "formats/scene.h"

class FormatHandler : public SceneHandler<Scene> {
 public:
  // Two or four "|"-separated fields.
  virtual const char* filterString() = 0;
};
