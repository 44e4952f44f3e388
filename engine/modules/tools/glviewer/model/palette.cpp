/*
 * Fills a 256-entry palette of four-byte entries by copying each entry i from source entry
 * clutIndex(i).
 */
#include "glviewer/model/palette.h"

#include <cstring>

#include "formats/ps2_texture.h"

namespace glviewer {

void reorderClut(uint8_t destination[1024], const uint8_t source[1024]) {
  for (int i = 0; i < 256; ++i) std::memcpy(destination + 4 * i, source + 4 * clutIndex(i), 4);
}

}  // namespace glviewer
