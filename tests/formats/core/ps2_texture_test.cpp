// The PS2 texture helpers: the GS memory image's swizzled transfers, the CLUT reorder and offsets,
// fixed-point texture coordinates and alpha expansion.

#include "formats/ps2_texture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

namespace {

// Each test starts with every word of gGsMemory set to this value, so any word a transfer writes
// shows up as a change.
constexpr uint32_t kSentinel = 0xDEADBEEF;

// gGsMemory is one global image shared by every test, so SetUp resets all of it and no test sees
// bytes left by another.
class GsMemoryTest : public testing::Test {
 protected:
  void SetUp() override { fill(kSentinel); }
  // Static so a test can reset the whole image partway through, as the width-0 write check does
  // before its second transfer.
  static void fill(uint32_t v) {
    for (uint32_t& w : gGsMemory) w = v;
  }
  // True only if no word differs from kSentinel; used after a refused write to show that not even
  // part of the image was written.
  static bool untouched() {
    for (uint32_t w : gGsMemory)
      if (w != kSentinel) return false;
    return true;
  }
};

// Byte `k` of pixel (x, y) of a w x h image is put into a 32-bit word.
uint32_t withByte(int k, uint8_t v) {
  // Byte 0 is the least significant, e.g. withByte(2, 0x10) is 0x10 << 16 = 0x00100000, so OR-ing
  // four calls builds a whole pixel.
  return static_cast<uint32_t>(v) << (8 * k);
}

TEST_F(GsMemoryTest, Write64x32ReadBack128x64LandsEachByteWhereTheGsPutsIt) {
  // Two passes tell every texel's source apart: the first stores 4x + k in byte k of pixel (x, y),
  // the second 4y + k.
  std::vector<uint32_t> byX(64 * 32), byY(64 * 32);
  // The 64 x 32 x 4 bytes written equal the 128 x 64 texels read, so one PSMT8 page covers exactly
  // what one PSMCT32 page holds.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      for (int k = 0; k < 4; ++k) {
        // 4x + k stays below 256 for x < 64, and 4y + k below 128, so the cast loses nothing and
        // value / 4 gives back the coordinate.
        byX[y * 64 + x] |= withByte(k, static_cast<uint8_t>(4 * x + k));
        byY[y * 64 + x] |= withByte(k, static_cast<uint8_t>(4 * y + k));
      }
  std::vector<uint8_t> texelsX(128 * 64), texelsY(128 * 64);
  ASSERT_TRUE(gsWritePsmct32(byX, 1, 64, 32));
  ASSERT_TRUE(gsReadPsmt8(texelsX, 2, 128, 64));
  // The second write covers the same pixels as the first, so the second read sees only the y-pass
  // values.
  ASSERT_TRUE(gsWritePsmct32(byY, 1, 64, 32));
  ASSERT_TRUE(gsReadPsmt8(texelsY, 2, 128, 64));

  struct Source {
    int x, y, k;
  };
  // x and k come from the first pass and y from the second; both passes must agree on k, or the
  // texel came from two different bytes.
  auto sourceOf = [&](int tx, int ty) {
    uint8_t a = texelsX[ty * 128 + tx], b = texelsY[ty * 128 + tx];
    EXPECT_EQ(a % 4, b % 4) << "texel " << tx << "," << ty;
    return Source{a / 4, b / 4, a % 4};
  };

  // Every byte of the 32-bit image comes out exactly once.
  std::set<std::tuple<int, int, int>> seen;
  for (int ty = 0; ty < 64; ++ty)
    for (int tx = 0; tx < 128; ++tx) {
      Source s = sourceOf(tx, ty);
      seen.insert({s.x, s.y, s.k});
    }
  // 8192 distinct (x, y, k) triples from 8192 texels means the read is a one-to-one reordering,
  // with no byte lost or repeated.
  EXPECT_EQ(seen.size(), 64u * 32u * 4u);

  struct Case {
    int tx, ty, px, py, byte;
  };
  // Each case gives a texel and the pixel and byte it must come from, e.g. texel (8, 0) holds byte
  // 2 of pixel (0, 0), and texel (0, 2) holds byte 1 of pixel (4, 0).
  const Case cases[] = {
      {0, 0, 0, 0, 0}, {1, 0, 1, 0, 0},  {8, 0, 0, 0, 2},  {0, 1, 0, 1, 0},      {0, 2, 4, 0, 1},
      {0, 4, 4, 2, 0}, {16, 0, 8, 0, 0}, {0, 16, 0, 8, 0}, {127, 63, 63, 31, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "texel " << c.tx << "," << c.ty);
    Source s = sourceOf(c.tx, c.ty);
    EXPECT_EQ(s.x, c.px);
    EXPECT_EQ(s.y, c.py);
    EXPECT_EQ(s.k, c.byte);
  }
}

TEST_F(GsMemoryTest, ReadWithTwiceTheWriteWidthUsesTheSamePages) {
  struct Case {
    const char* name;
    int writeBw, writeW, writeH, readBw, readW, readH;
    int px, py, byte, tx, ty;
  };
  const Case cases[] = {
      {"second page across", 2, 128, 32, 4, 256, 64, 64, 0, 0, 128, 0},
      {"second band down", 1, 64, 64, 2, 128, 128, 0, 32, 0, 0, 64},
      {"last byte of a 2 x 2 page image", 2, 128, 64, 4, 256, 128, 127, 63, 3, 255, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one byte of the image is non-zero, so exactly one texel of the read may be 0xFF.
    std::vector<uint32_t> image(c.writeW * c.writeH, 0);
    image[c.py * c.writeW + c.px] = withByte(c.byte, 0xFF);
    // Filled with 0xAB, so a texel the read never wrote fails the zero check below.
    std::vector<uint8_t> texels(c.readW * c.readH, 0xAB);
    ASSERT_TRUE(gsWritePsmct32(image, c.writeBw, c.writeW, c.writeH));
    ASSERT_TRUE(gsReadPsmt8(texels, c.readBw, c.readW, c.readH));
    // Checks every texel, not only the marked one, so a mark copied to a second place also fails.
    for (int ty = 0; ty < c.readH; ++ty)
      for (int tx = 0; tx < c.readW; ++tx) {
        bool marked = tx == c.tx && ty == c.ty;
        ASSERT_EQ(texels[ty * c.readW + tx], marked ? 0xFF : 0) << "texel " << tx << "," << ty;
      }
  }
}

TEST_F(GsMemoryTest, NarrowBufferWidthsPutEveryBandOnTheSamePages) {
  // Band 0 of the 64 x 64 image holds 0x01 bytes, band 1 holds 0x02 bytes.
  std::vector<uint32_t> image(64 * 64);
  // The first 32 rows (band 0, one page of 64 x 32 pixels) hold 0x01 and the last 32 rows hold
  // 0x02.
  for (int i = 0; i < 64 * 64; ++i) image[i] = i < 64 * 32 ? 0x01010101 : 0x02020202;
  // A 128 x 128 read is two 8-bit bands of 64 rows; this returns the distinct byte values of the
  // top band and of the bottom band.
  auto readBands = [](int bw) {
    std::vector<uint8_t> texels(128 * 128);
    EXPECT_TRUE(gsReadPsmt8(texels, bw, 128, 128));
    std::set<uint8_t> top(texels.begin(), texels.begin() + 128 * 64);
    std::set<uint8_t> bottom(texels.begin() + 128 * 64, texels.end());
    return std::make_pair(top, bottom);
  };
  using Bands = std::pair<std::set<uint8_t>, std::set<uint8_t>>;

  // The write with width 1 keeps the bands apart; reads below 2 give every band page 0.
  ASSERT_TRUE(gsWritePsmct32(image, 1, 64, 64));
  EXPECT_EQ(readBands(2), (Bands{{0x01}, {0x02}}));
  // Widths 1 and 0 both read the bottom band from page 0, so it shows band 0's 0x01 bytes.
  EXPECT_EQ(readBands(1), (Bands{{0x01}, {0x01}}));
  EXPECT_EQ(readBands(0), (Bands{{0x01}, {0x01}}));

  // A write with width 0 lays band 1 over band 0 and leaves page 1 alone.
  fill(kSentinel);
  ASSERT_TRUE(gsWritePsmct32(image, 0, 64, 64));
  // A page is 64 x 32 = 2048 words, so words 2048 to 4095 are page 1, which the width-0 write must
  // not reach.
  for (size_t w = 2048; w < 4096; ++w) ASSERT_EQ(gGsMemory[w], kSentinel);
  // Band 1 was written after band 0 onto the same page, so its 0x02 bytes are all that remain.
  EXPECT_EQ(readBands(1), (Bands{{0x02}, {0x02}}));
  std::vector<uint8_t> top(128 * 64);
  // A width-2 read of one band reads page 0 alone, confirming that band 0's bytes were
  // overwritten.
  ASSERT_TRUE(gsReadPsmt8(top, 2, 128, 64));
  EXPECT_EQ(std::set<uint8_t>(top.begin(), top.end()), std::set<uint8_t>{0x02});
}

TEST_F(GsMemoryTest, TransfersPastTheLastPageAreRefusedAndTouchNothing) {
  struct Case {
    const char* name;
    bool write;
    int bw, w, h;
    bool ok;
  };
  // The cases put the limit at page 511. For a read, bw counts 64-texel units and a page is 128
  // texels wide, so bw 1023 starts the second band on page 511 and bw 1024 on page 512. A negative
  // width works for one band, because only the second band's page depends on it.
  const Case cases[] = {
      {"write 512 pages across", true, 1, 64 * 512, 1, true},
      {"write 513 pages across", true, 1, 64 * 512 + 1, 1, false},
      {"write 512 bands down", true, 1, 64, 32 * 512, true},
      {"write 513 bands down", true, 1, 64, 32 * 512 + 1, false},
      {"write second band on page 511", true, 511, 64, 64, true},
      {"write second band on page 512", true, 512, 64, 64, false},
      {"write huge width", true, INT_MAX, 64, 64, false},
      {"write negative width, two bands", true, -1, 64, 64, false},
      {"write negative width, one band", true, -1, 64, 32, true},
      {"write nothing", true, 1, 0, 0, true},
      {"write zero width, huge height", true, 1, 0, INT_MAX, true},
      {"write negative size", true, 1, -64, 32, false},
      {"read 512 pages across", false, 2, 128 * 512, 1, true},
      {"read 513 pages across", false, 2, 128 * 512 + 1, 1, false},
      {"read second band on page 511", false, 1023, 128, 128, true},
      {"read second band on page 512", false, 1024, 128, 128, false},
      {"read negative width, two bands", false, -1, 128, 128, false},
      {"read zero height, huge width", false, 2, INT_MAX, 0, true},
      {"read negative size", false, 2, 128, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(kSentinel);
    // Zero elements when either side is not positive. The product is taken in size_t, so 64 * 512
    // columns by one row and other large sizes cannot overflow int.
    size_t n = c.w > 0 && c.h > 0 ? static_cast<size_t>(c.w) * c.h : 0;
    if (c.write) {
      std::vector<uint32_t> image(n, 0);
      EXPECT_EQ(gsWritePsmct32(image, c.bw, c.w, c.h), c.ok);
      // A refused write must leave every word of the image as it was.
      if (!c.ok) {
        EXPECT_TRUE(untouched());
      }
    } else {
      std::vector<uint8_t> texels(n, 0xAB);
      EXPECT_EQ(gsReadPsmt8(texels, c.bw, c.w, c.h), c.ok);
      // A refused read must leave every texel of the caller's buffer at 0xAB.
      if (!c.ok) {
        for (uint8_t t : texels) ASSERT_EQ(t, 0xAB);
      }
    }
  }
}

// A buffer one element short of w * h is refused before anything is copied, in either direction.
TEST_F(GsMemoryTest, ShortBuffersAreRefused) {
  std::vector<uint32_t> image(64 * 32 - 1);
  EXPECT_FALSE(gsWritePsmct32(image, 1, 64, 32));
  EXPECT_TRUE(untouched());
  std::vector<uint8_t> texels(128 * 64 - 1, 0xAB);
  EXPECT_FALSE(gsReadPsmt8(texels, 2, 128, 64));
  for (uint8_t t : texels) ASSERT_EQ(t, 0xAB);
}

TEST(ReorderClut, ExchangesIndexBits3And4AndRedWithBlue) {
  uint8_t source[1024], ordered[1024], back[1024];
  // The four channels get different values per index, and every index differs, so any misplaced
  // entry or byte shows.
  for (int i = 0; i < 256; ++i) {
    source[4 * i + 0] = static_cast<uint8_t>(i);
    source[4 * i + 1] = static_cast<uint8_t>(i ^ 0xFF);
    source[4 * i + 2] = static_cast<uint8_t>(i * 7);
    source[4 * i + 3] = static_cast<uint8_t>(i / 2);
  }
  reorderClut(ordered, source);
  struct Case {
    int destination, source;
  };
  // Indices with bits 3 and 4 exchanged, e.g. 40 = 32 + 8 becomes 32 + 16 = 48, and 232 = 128 + 64
  // + 32 + 8 becomes 240. Indices 24 and 31 have both bits set and stay put.
  const Case cases[] = {{0, 0},   {7, 7},   {8, 16},  {15, 23}, {16, 8},    {23, 15},
                        {24, 24}, {31, 31}, {40, 48}, {48, 40}, {232, 240}, {255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    const uint8_t* s = source + 4 * c.source;
    const uint8_t* d = ordered + 4 * c.destination;
    // Bytes 0 and 2 swap places and byte 1 stays.
    EXPECT_EQ(d[0], s[2]);
    EXPECT_EQ(d[1], s[1]);
    EXPECT_EQ(d[2], s[0]);
    EXPECT_EQ(d[3], s[3]);  // alpha unchanged
  }
  // Both the index permutation and the byte swap are their own inverse.
  reorderClut(back, ordered);
  // Compared over all 1024 bytes, so every entry must return to its source position.
  EXPECT_EQ(std::memcmp(back, source, sizeof source), 0);

  uint8_t one[1024] = {}, out[1024];
  const uint8_t rgba[] = {0x10, 0x20, 0x30, 0x40};
  // Index 5 has bits 3 and 4 clear, so the entry stays at 5 and only its bytes 0 and 2 trade
  // places.
  std::memcpy(one + 4 * 5, rgba, 4);
  reorderClut(out, one);
  const uint8_t bgra[] = {0x30, 0x20, 0x10, 0x40};
  EXPECT_EQ(std::memcmp(out + 4 * 5, bgra, 4), 0);
}

TEST(ClutOffset, PlacesPalettesAsSixteenBySixteenSquares) {
  struct Case {
    uint32_t index;
    size_t offset;
  };
  // Palettes go in groups of eight per 8192 bytes. Within a group, index pairs sit 64 bytes apart,
  // and each step between pairs adds 4096 or 128. For example, 15 = 8 + 7, so the offset is 8192 +
  // 4288 = 12480.
  const Case cases[] = {{0, 0},    {1, 64},   {2, 4096}, {3, 4160},   {4, 128},    {5, 192},    {6, 4224},
                        {7, 4288}, {8, 8192}, {9, 8256}, {10, 12288}, {15, 12480}, {16, 16384}, {17, 16448}};
  for (const Case& c : cases) {
    EXPECT_EQ(clutOffset(c.index, 0), c.offset) << c.index;
    // The second argument is a base that is added to the offset unchanged.
    EXPECT_EQ(clutOffset(c.index, 0x1000), 0x1000 + c.offset) << c.index;
  }
}

TEST(Fixed16ToFloat, OnesComplementTwelvePointFour) {
  struct Case {
    uint32_t value;
    float result;
  };
  // The value counts sixteenths, with a negative number stored as the bitwise NOT of its
  // magnitude. So 0xFFEF = ~0x0010 gives -16/16 = -1.0, and 0xFFF0 = ~0x000F gives -15/16. For
  // 0x1234F only 0x234F = 9039 is kept, and 9039/16 = 564.9375.
  const Case cases[] = {{0x0010, 1.0f},       {0x0018, 1.5f},        {0xFFEF, -1.0f}, {0xFFF0, -0.9375f},
                        {0x7FFF, 2047.9375f}, {0x8000, -2047.9375f}, {0x0000, 0.0f},  {0x0001, 0.0625f},
                        {0x1234F, 564.9375f}, {0xFFFFFFEF, -1.0f}};  // only the low 16 bits count
  for (const Case& c : cases) EXPECT_EQ(fixed16ToFloat(c.value), c.result) << std::hex << c.value;
  // 0xFFFF is the NOT of 0, so it comes out as negative zero: equal to 0.0f but with the sign bit
  // set.
  float negativeZero = fixed16ToFloat(0xFFFF);
  EXPECT_EQ(negativeZero, 0.0f);
  EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(ExpandPs2Alpha, LowEightBitsOfTimes255Over128) {
  struct Case {
    uint8_t in, out;
  };
  // Above 0x80 the result wraps: 0x81 gives 256, kept as 0; 0xFF gives 508, kept as 252.
  const Case cases[] = {{0x00, 0},   {0x01, 1}, {0x40, 127}, {0x7F, 253},
                        {0x80, 255}, {0x81, 0}, {0x82, 2},   {0xFF, 252}};
  for (const Case& c : cases) EXPECT_EQ(expandPs2Alpha(c.in), c.out) << std::hex << int(c.in);
}

}  // namespace
