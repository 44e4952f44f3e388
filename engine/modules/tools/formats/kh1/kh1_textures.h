#pragma once
// Kingdom Hearts model textures: 8-bit indexed texels, one 256-colour palette a texture. Both viewers
// read them with this; each passes its own palette reorder.

#include <cstddef>
#include <cstdint>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/ps2_texture.h"
#include "formats/scene.h"

// Puts a stored palette into index order in the byte order that the edition's pixels use.
using Kh1ClutReorder = void (*)(uint8_t destination[1024], const uint8_t source[1024]);

// Reads tableSize >> 4 textures and as many palettes, charged to `budget`. `table`, `texels` and
// `palettes` are byte offsets into `file` (the whole model file). Returns false, with the reason in
// `file`, when any of them runs outside the file or the budget cannot hold them; the arrays then hold
// nothing useful.
bool readKh1Textures(Array<Texture>& textures, Array<Palette>& palettes, ByteReader& file, uint32_t tableSize,
                     size_t table, size_t texels, size_t paletteBlock, Kh1ClutReorder reorder,
                     DecodeBudget& budget);
