/*
 * Models a slice of GS local memory as one global word array: gsWritePsmct32 stores a 32-bit image
 * in the page, block, column and word arrangement, and gsReadPsmt8 reads the same words back as
 * 8-bit texels in a different arrangement, so a write followed by a read of the same pages
 * unswizzles a texture. Both check the sizes and the page range before touching memory, and write
 * or read nothing when a check fails. The remaining functions are independent helpers for palette
 * order, CLUT placement, fixed point and alpha.
 */
#include "formats/ps2_texture.h"

#include <cstring>

// One buffer for every conversion, so a write and its matching read must not be interleaved with
// another conversion's write to the same pages.
uint32_t gGsMemory[kGsMemoryWords];

namespace {
// GS block arrangement: block number bits are bx0, by0, bx1, by1, bx2 from bit 0 up.
constexpr int blockNumber(int bx, int by) {
  return (bx & 1) | ((by & 1) << 1) | ((bx & 2) << 1) | ((by & 2) << 2) | ((bx & 4) << 2);
}

constexpr size_t wordIndex(int page, int block, int column, int word) {
  // A page holds 32 blocks, a block 4 columns and a column 16 words, so a page is 2048 words; for
  // example, page 1, block 0, column 0, word 0 is index 2048.
  return ((static_cast<size_t>(page) * 32 + block) * 4 + column) * 16 + word;
}

// How many units of `size` cover n, without the overflow of (n + size - 1) / size near INT_MAX.
constexpr int unitsCovering(int n, int size) {
  // For example, n = 65 and size = 64 give 1 + 1 = 2, and n = 64 gives exactly 1.
  return n / size + (n % size != 0);
}

// Pages of a transfer run from 0 to lastBand * stride + lastColumnPage; both must stay in the image.
bool pagesFit(int bandCount, int stride, int pagesAcross) {
  // An empty extent touches no page.
  if (bandCount <= 0 || pagesAcross <= 0) return true;
  // The arithmetic is done in long long so that band count times stride cannot overflow int; for
  // example, 3 bands, stride 4 and 2 pages across end at page 2 * 4 + 1 = 9.
  long long last = static_cast<long long>(bandCount - 1) * stride + (pagesAcross - 1);
  // With a negative stride the last band is the lowest page, and it must not go below page 0.
  long long lowest = stride < 0 ? static_cast<long long>(bandCount - 1) * stride : 0;
  return lowest >= 0 && last < kGsPages;
}
}  // namespace

bool gsWritePsmct32(std::span<const uint32_t> source, int bufferWidth, int width, int height) {
  if (width < 0 || height < 0) return false;
  if (width == 0 || height == 0) return true;  // an empty image touches nothing
  if (source.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return false;
  // A PSMCT32 page is 64 pixels wide and 32 tall, and bufferWidth is the stride in pages; for
  // example, 100 x 40 covers 2 pages across and 2 bands.
  if (!pagesFit(unitsCovering(height, 32), bufferWidth, unitsCovering(width, 64))) return false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int page = (y / 32) * bufferWidth + x / 64;
      int px = x % 64, py = y % 32;
      int block = blockNumber(px / 8, py / 8);
      // Each 8 x 8 block has 4 columns of 2 rows each.
      int column = (py % 8) / 2;
      int cx = px % 8, cy = py % 2;
      // For example, cx = 3 and cy = 1 give word 1 + 2 + 4 = 7; the words run from 0 to 15.
      int word = (cx & 1) + 2 * cy + 4 * (cx >> 1);
      gGsMemory[wordIndex(page, block, column, word)] = source[static_cast<size_t>(y) * width + x];
    }
  }
  return true;
}

bool gsReadPsmt8(std::span<uint8_t> destination, int bufferWidth, int width, int height) {
  if (width < 0 || height < 0) return false;
  if (width == 0 || height == 0) return true;
  if (destination.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return false;
  // A PSMT8 page is 128 x 64 texels, and its page stride is half of bufferWidth; for example,
  // bufferWidth 4 gives a stride of 2.
  int stride = bufferWidth >> 1;
  if (!pagesFit(unitsCovering(height, 64), stride, unitsCovering(width, 128))) return false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int page = (y / 64) * stride + x / 128;
      int px = x % 128, py = y % 64;
      int block = blockNumber(px / 16, py / 16);
      // Each 16 x 16 block has 4 columns of 4 rows each.
      int column = (py % 16) / 4;
      int cx = px % 16, cy = py % 4;
      int word = (cx & 1) + 2 * (cy & 1) + 4 * ((cx >> 1) & 3);
      // In even columns rows 2 and 3, and in odd columns rows 0 and 1, come from the other half of
      // the column (word + 8 or word - 8).
      if ((cy / 2) != (column % 2)) word ^= 8;
      // Traced example: x = 9 and y = 2 give block 0, column 0, cx = 9 and cy = 2, so the word is
      // 1, flipped to 9, and the byte is 2 * 1 + 1 = 3.
      int byte = 2 * (cx / 8) + (cy / 2);
      uint32_t w = gGsMemory[wordIndex(page, block, column, word)];
      destination[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(w >> (8 * byte));
    }
  }
  return true;
}

void reorderClut(uint8_t destination[1024], const uint8_t source[1024]) {
  for (int i = 0; i < 256; ++i) {
    // Because clutIndex only exchanges bits 3 and 4, index 8 reads source entry 16 and index 16
    // reads entry 8.
    const uint8_t* s = source + 4 * clutIndex(i);
    uint8_t* d = destination + 4 * i;
    // Bytes 0 and 2 are swapped, and bytes 1 and 3 stay in place.
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = s[3];
  }
}

size_t clutOffset(uint32_t index, size_t base) {
  static constexpr uint32_t kPlacement[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  // Within each run of eight indices the order is permuted; for example, index 10 gives 4 + 8 =
  // 12.
  size_t k = kPlacement[index % 8] + 8 * static_cast<size_t>(index / 8);
  // Continuing the example, k = 12 gives base + 3 * 4096 + 0 * 64 = base + 12288.
  return base + (k / 4) * 4096 + (k % 4) * 64;
}

float fixed16ToFloat(uint32_t value) {
  value &= 0xFFFF;
  bool negative = value & 0x8000;
  // A negative value is turned into its bit complement before scaling; for example, 0xFFF0 becomes
  // 0x000F and reads as -0.9375.
  if (negative) value = ~value & 0xFFFF;
  // Bits 4 to 14 form the whole part and bits 0 to 3 the sixteenths; for example, 0x0128 gives 18
  // + 8/16 = 18.5.
  float f = static_cast<float>((value >> 4) & 0x7FF) + static_cast<float>(value & 0xF) / 16.0f;
  return negative ? -f : f;
}

uint8_t expandPs2Alpha(uint8_t a) {
  // The product is computed in int before the division; for example, 128 maps to 255 and 64 maps
  // to 127.
  return static_cast<uint8_t>((a * 255) / 128);
}

void expandPaletteIndices(std::span<const uint8_t> indices, const uint8_t palette[1024], uint8_t* texels) {
  uint32_t lookup[256];
  // Each palette entry is converted once into a 4-byte word, so each texel costs a single copy.
  for (int c = 0; c < 256; ++c) {
    const uint8_t* entry = palette + 4 * c;
    uint8_t texel[4] = {entry[0], entry[1], entry[2], expandPs2Alpha(entry[3])};
    std::memcpy(&lookup[c], texel, 4);
  }
  // texels must have room for 4 * indices.size() bytes; any 8-bit index falls inside the 256-entry
  // table.
  for (size_t i = 0; i < indices.size(); ++i) std::memcpy(texels + 4 * i, &lookup[indices[i]], 4);
}
