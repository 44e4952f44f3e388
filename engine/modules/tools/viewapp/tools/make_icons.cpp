// Build tool: draws the three 32 x 32 tool-bar icons and writes them as PNG data in a C++ source,
// so the program carries its icons without image files beside it.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int kSize = 32;

struct Rgba {
  uint8_t r, g, b, a;
};
constexpr Rgba kPurple = {128, 48, 160, 255};
constexpr Rgba kGrey = {150, 150, 150, 255};
constexpr Rgba kOrange = {245, 150, 30, 255};
constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};

struct Image {
  // Pixels start fully transparent, so what no drawing step touches stays clear in the PNG.
  std::vector<Rgba> px = std::vector<Rgba>(kSize * kSize, Rgba{0, 0, 0, 0});
  void set(int x, int y, Rgba c) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) px[y * kSize + x] = c;
  }
  // Paints every pixel within half the width of the segment, which gives a stroke with round ends.
  void line(float x0, float y0, float x1, float y1, Rgba c, float width) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        // t is the pixel's projection onto the segment, clamped to its ends; a zero-length segment
        // is treated as the point x0, y0.
        float t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
        float ex = x0 + t * dx - x, ey = y0 + t * dy - y;
        if (ex * ex + ey * ey <= width * width / 4) set(x, y, c);
      }
  }
  void dot(float cx, float cy, float radius, Rgba c) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) set(x, y, c);
  }
};

// A square with a purple frame: grey above the diagonal, a checkerboard below it.
Image textureIcon() {
  Image im;
  for (int y = 3; y < 29; ++y)
    for (int x = 3; x < 29; ++x) {
      // A two-pixel frame: x or y of 3–4 or 27–28 is purple.
      bool frame = x < 5 || y < 5 || x > 26 || y > 26;
      // Inside the frame, x + y below 32 is grey; the rest is 4-pixel checker squares, e.g. x 12,
      // y 20 gives (3 + 5) % 2 = 0, black.
      if (frame)
        im.set(x, y, kPurple);
      else if (x + y < 32)
        im.set(x, y, kGrey);
      else
        im.set(x, y, ((x / 4) + (y / 4)) % 2 ? kWhite : kBlack);
    }
  return im;
}

// Two bone segments meeting in a V, with their joints.
Image bonesIcon() {
  Image im;
  im.line(6, 6, 16, 26, kPurple, 3.5f);
  im.line(16, 26, 26, 6, kPurple, 3.5f);
  im.dot(6, 6, 3, kOrange);
  im.dot(16, 26, 3, kOrange);
  im.dot(26, 6, 3, kOrange);
  return im;
}

// A 2 x 2 grid of quads in perspective: grey faces, purple edges, orange vertices.
Image wireframeIcon() {
  Image im;
  // Vertex (i, j) of the 3 x 3 grid: y = 7 + 9.5j, half-width 8 + 3.5j about x 16, so (0, 0) lands
  // at 8, 7 and (2, 2) at 31, 26.
  auto at = [](int i, int j, float* x, float* y) {
    float v = j / 2.0f;
    float half = 8 + 7 * v;  // wider towards the viewer
    *x = 16 + (i / 2.0f * 2 - 1) * half;
    *y = 7 + v * 19;
  };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // The same trapezoid, row by row: v runs from 0 to 1 over y 7 to 26.
      float v = (y - 7) / 19.0f;
      float half = 8 + 7 * v;
      if (v >= 0 && v <= 1 && std::fabs(x - 16.0f) <= half) im.set(x, y, kGrey);
    }
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i < 2; ++i) {
      float ax, ay, bx, by;
      at(i, j, &ax, &ay);
      at(i + 1, j, &bx, &by);
      im.line(ax, ay, bx, by, kPurple, 1.5f);
      // With the indices swapped, the same loop draws the column edges, column j from row i to row
      // i + 1.
      at(j, i, &ax, &ay);
      at(j, i + 1, &bx, &by);
      im.line(ax, ay, bx, by, kPurple, 1.5f);
    }
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 2; ++i) {
      float x, y;
      at(i, j, &x, &y);
      im.dot(x, y, 1.6f, kOrange);
    }
  return im;
}

// Big-endian, as PNG stores all its integers.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  // The length counts the data alone; the CRC covers the four type bytes and the data.
  putU32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  putU32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

std::vector<uint8_t> encodePng(const Image& im) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  putU32(ihdr, kSize);
  putU32(ihdr, kSize);
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods all 0.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  appendChunk(png, "IHDR", ihdr);
  std::vector<uint8_t> raw;
  for (int y = 0; y < kSize; ++y) {
    // Each scanline starts with filter type 0, so the rows go to zlib unfiltered.
    raw.push_back(0);
    for (int x = 0; x < kSize; ++x) {
      const Rgba& c = im.px[y * kSize + x];
      raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
    }
  }
  // compressBound gives the most zlib can need; the buffer is cut to the real size after.
  uLongf packedSize = compressBound(raw.size());
  std::vector<uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9);
  packed.resize(packedSize);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", {});
  return png;
}

void emit(FILE* out, const char* name, const std::vector<uint8_t>& png) {
  std::fprintf(out, "extern const unsigned char %s[] = {", name);
  for (size_t i = 0; i < png.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", png[i]);
  std::fprintf(out, "\n};\nextern const size_t %sSize = %zu;\n", name, png.size());
}
}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 for a wrong argument count, 1 when the output cannot be opened or closed.
  if (argc != 2) return 2;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "#include <cstddef>\n");
  emit(out, "kTextureIconPng", encodePng(textureIcon()));
  emit(out, "kBonesIconPng", encodePng(bonesIcon()));
  emit(out, "kWireframeIconPng", encodePng(wireframeIcon()));
  return std::fclose(out) == 0 ? 0 : 1;
}
