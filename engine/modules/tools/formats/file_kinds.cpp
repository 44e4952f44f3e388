/*
 * Classifies paths by extension alone, compared case-insensitively, so "a.ffb" is accepted, while
 * "dir.x/name" has the extension ".x/name" and is refused.
 */
#include "formats/file_kinds.h"

#include <strings.h>

const char* pathExtension(const char* path) {
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p)
    if (*p == '.') dot = p;
  return dot ? dot : "";
}

bool extensionIs(const char* path, const char* extension) {
  return strcasecmp(pathExtension(path), extension) == 0;
}

bool ffxAccepts(const char* path) {
  return extensionIs(path, ".FFB");
}

int32_t ffxFileKind(const char*) {
  return kModelFile;
}

bool kh1Accepts(const char* path) {
  return extensionIs(path, ".MDLS") || extensionIs(path, ".MSET");
}

int32_t kh1FileKind(const char* path) {
  if (extensionIs(path, ".MDLS")) return kModelFile;
  if (extensionIs(path, ".MSET")) return kAnimationFile;
  return kNotThisFormat;
}
