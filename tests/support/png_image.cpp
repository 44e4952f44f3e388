/*
 * Writes an RGBA image as a PNG made of one IHDR chunk, one zlib-compressed IDAT chunk and an IEND
 * chunk, with every row starting with filter byte 0. It reads back only files of that shape: it
 * collects the data of every IDAT, inflates it in one call and drops the leading byte of each row.
 * put32 and get32 handle the big-endian numbers PNG uses, and chunk frames each chunk with its
 * length and a CRC. A row whose filter byte is not 0 is refused, so PNGs saved filtered by other
 * tools do not load.
 */
#include "png_image.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Appends v most significant byte first, so 0x0102 becomes 0, 0, 1, 2.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Reads four bytes as one big-endian value; the caller must make sure four bytes remain.
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The length counts only the data, and the CRC covers the type and data but not the length, which
// is why start is taken after the length is written.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

bool writePng(const std::string& path, const PixelImage& image) {
  std::vector<uint8_t> raw;
  // Bytes per row at four per pixel, computed in size_t; rgba must hold at least width times
  // height times 4 bytes.
  const size_t row = static_cast<size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), image.rgba.begin() + y * row, image.rgba.begin() + (y + 1) * row);
  }
  // compressBound gives the worst-case size, compress2 lowers packedSize to the real length, and
  // resize keeps only that.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    return false;
  packed.resize(packedSize);
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(image.width));
  put32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  std::vector<uint8_t> file(kSignature, kSignature + 8);
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", packed);
  chunk(file, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

bool readPng(const std::string& path, PixelImage* image) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> file;
  uint8_t block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) file.insert(file.end(), block, block + n);
  std::fclose(f);
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
  std::vector<uint8_t> packed;
  uint32_t width = 0, height = 0;
  // Walks the chunks while a whole 12-byte frame of length, type and CRC fits; CRCs are not
  // checked and other chunk types are skipped.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = get32(&file[at]);
    // Written as a subtraction so that a huge length cannot overflow at + 12 + length, and the
    // loop condition keeps the subtraction from wrapping.
    if (length > file.size() - at - 12) return false;
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = &file[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      // IHDR must be 13 bytes with bit depth 8, colour type 6 and no interlace; a later IHDR
      // overrides an earlier one.
      if (length != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return false;
      width = get32(data);
      height = get32(data + 4);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      packed.insert(packed.end(), data, data + length);
    }
    at += 12 + length;
  }
  // The 8192 cap keeps raw at most (32768 + 1) * 8192, about 268 million bytes.
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return false;
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> raw((row + 1) * height);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  // raw is exactly the size the header implies; for width 2 and height 3 that is (8 + 1) * 3 = 27
  // bytes. Data that inflates to more fails the call, and data that inflates to less fails the
  // size check.
  if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      rawSize != raw.size()) {
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->rgba.clear();
  for (uint32_t y = 0; y < height; ++y) {
    // Each row's filter byte sits at y * (row + 1), and only rows with filter 0 can be copied as
    // they are.
    if (raw[y * (row + 1)] != 0) return false;
    image->rgba.insert(image->rgba.end(), raw.begin() + y * (row + 1) + 1, raw.begin() + (y + 1) * (row + 1));
  }
  return true;
}
