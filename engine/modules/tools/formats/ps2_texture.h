#pragma once
// PlayStation 2 texture helpers: a software image of GS local memory for unswizzling, palette
// reordering, the CLUT placement, 16-bit fixed point and the PS2 alpha range.

#include <cstddef>
#include <cstdint>
#include <span>

constexpr int kGsPages = 512;
constexpr size_t kGsMemoryWords = 1048576;  // 4 MB, 2,048 words a page

// Shared scratch: a write and the read of the same pages form one conversion.
extern uint32_t gGsMemory[kGsMemoryWords];

// Writes a width x height PSMCT32 image (source word y * width + x is pixel (x, y)) at page 0.
// Refuses, writing nothing, when the source is short or any page touched lies outside the image.
bool gsWritePsmct32(std::span<const uint32_t> source, int bufferWidth, int width, int height);
// Reads a width x height PSMT8 image out of page 0, row by row. Refuses like the write.
bool gsReadPsmt8(std::span<uint8_t> destination, int bufferWidth, int width, int height);

// P: the stored place of palette index i, which exchanges bits 3 and 4 of i (its own inverse).
constexpr int clutIndex(int i) {
  return (i & ~0x18) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
}
// destination[i] = source[P(i)] with bytes (2, 1, 0, 3).
void reorderClut(uint8_t destination[1024], const uint8_t source[1024]);
// The byte offset of palette `index` in a 64-pixel-wide palette image of 16 x 16 squares.
size_t clutOffset(uint32_t index, size_t base);
float fixed16ToFloat(uint32_t value);
uint8_t expandPs2Alpha(uint8_t a);
// Turns 8-bit palette indices into texels of 4 bytes: each index's entry of a 256-colour palette in
// index order (already in the texels' byte order), its alpha through expandPs2Alpha.
void expandPaletteIndices(std::span<const uint8_t> indices, const uint8_t palette[1024], uint8_t* texels);
