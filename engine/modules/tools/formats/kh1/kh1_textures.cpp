/*
 * Reads a model's texture table, palettes and 8-bit texel indices, and expands each texture to
 * four bytes a pixel through its own palette. All three regions are bounds-checked, and every
 * allocation is charged to the budget before anything is decoded. Palettes are then copied and
 * reordered with the caller's reorder, and textures are decoded in table order from texels stored
 * back to back.
 */
#include "formats/kh1/kh1_textures.h"

#include <cstring>
#include <span>

#include "formats/kh1/kh1_chain.h"

namespace {
constexpr size_t kTableEntrySize = 16;
constexpr size_t kPaletteSize = 1024;
}  // namespace

bool readKh1Textures(Array<Texture>& textures, Array<Palette>& palettes, ByteReader& file, uint32_t tableSize,
                     size_t table, size_t texels, size_t paletteBlock, Kh1ClutReorder reorder,
                     DecodeBudget& budget) {
  // Table entries are 16 bytes, so a tableSize of 0x50 gives five textures, five palettes and 5120
  // palette bytes.
  const uint32_t n = tableSize >> 4;
  size_t paletteBytes;
  if (!checkedMul(n, kPaletteSize, &paletteBytes) || !file.inRange(paletteBlock, paletteBytes) ||
      !file.inRange(table, size_t{n} * kTableEntrySize))
    return file.fail("texture table outside the file");
  // The texels of every texture whose indices are in the file, charged before any is decoded; the
  // first that is not refuses the file below.
  uint64_t texelBytes = 0;
  for (size_t j = 0, at = texels; j < n; ++j) {
    size_t count =
        size_t{file.u16At(table + j * kTableEntrySize + 4)} * file.u16At(table + j * kTableEntrySize + 6);
    if (!file.inRange(at, count)) break;
    // Each texel becomes four output bytes, so a 64 by 32 texture adds 8192.
    texelBytes += 4 * count;
    at += count;
  }
  if (!budget.take(n, sizeof(Texture) + sizeof(Palette)) || !budget.take(texelBytes, 1))
    return file.fail(kOverBudget);
  textures.reset(static_cast<int32_t>(n));
  palettes.reset(static_cast<int32_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    kh1Mark(file, paletteBlock + i * kPaletteSize);
    std::span<const uint8_t> raw = file.view(paletteBlock + i * kPaletteSize, kPaletteSize);
    if (raw.empty()) return false;
    std::memcpy(palettes[i].raw, raw.data(), kPaletteSize);
    reorder(palettes[i].ordered, palettes[i].raw);
  }
  size_t at = texels;
  for (uint32_t j = 0; j < n; ++j) {
    Texture& texture = textures[j];
    kh1Mark(file, table + j * kTableEntrySize);
    texture.width = file.u16At(table + j * kTableEntrySize + 4);
    texture.height = file.u16At(table + j * kTableEntrySize + 6);
    size_t count = size_t(texture.width) * size_t(texture.height);
    std::span<const uint8_t> indices = file.view(at, count);
    if (file.failed()) return false;
    // Array sizes are int32, so the expanded pixels must fit within that range.
    if (count * 4 > INT32_MAX) return file.fail("texture too large");
    texture.pixels = Array<uint8_t>::uninitialised(static_cast<int32_t>(count * 4));
    expandPaletteIndices(indices, palettes[j].ordered, texture.pixels.data());
    at += count;
  }
  return true;
}
