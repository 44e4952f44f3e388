#pragma once
// The OpenGL edition's palette reorder, which both its readers pass to quorvane's texture steps.

#include <cstdint>

namespace glviewer {

// destination[i] = source[P(i)] (P exchanges bits 3 and 4 of i), each entry's four bytes in their
// stored order: the palettes and texels of this edition hold red, green, blue, alpha.
void reorderClut(uint8_t destination[1024], const uint8_t source[1024]);

}  // namespace glviewer
