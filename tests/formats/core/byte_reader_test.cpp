// The bounds-checked byte reader: little-endian reads, the sticky failure, sub-readers and the
// overflow-safe checks of counts and ranges; and the decode budget a load draws on.

#include "formats/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x80, 0x3F};

TEST(ByteReader, ReadsLittleEndianValuesInOrder) {
  ByteReader r(kBytes);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16(), 0x0302);
  EXPECT_EQ(r.i8(), 0x04);
  EXPECT_EQ(r.u32(), 0x08070605u);
  EXPECT_EQ(r.f32(), 1.0f);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);

  const uint8_t minusTwo[] = {0xFE, 0xFF, 0xFF, 0xFF};
  ByteReader s(minusTwo, sizeof minusTwo);
  EXPECT_EQ(s.i16At(0), -2);
  EXPECT_EQ(s.i32At(0), -2);
  EXPECT_EQ(s.pos(), 0u);
}

// Each read is tried on a reader positioned `at` into kBytes (12 bytes).
struct FailCase {
  const char* name;
  size_t at;
  std::function<void(ByteReader&)> op;
};

TEST(ByteReader, ReadPastTheEndFailsWithoutMovingAndStaysFailed) {
  const FailCase cases[] = {
      {"u32 with 3 left", 9, [](ByteReader& r) { EXPECT_EQ(r.u32(), 0u); }},
      {"u16 with 1 left", 11, [](ByteReader& r) { EXPECT_EQ(r.u16(), 0u); }},
      {"i32 with 0 left", 12, [](ByteReader& r) { EXPECT_EQ(r.i32(), 0); }},
      {"f32 with 2 left", 10, [](ByteReader& r) { EXPECT_EQ(r.f32(), 0.0f); }},
      {"u8 at the end", 12, [](ByteReader& r) { EXPECT_EQ(r.u8(), 0u); }},
      {"skip past the end", 4, [](ByteReader& r) { EXPECT_FALSE(r.skip(9)); }},
      {"take past the end", 4, [](ByteReader& r) { EXPECT_TRUE(r.take(9).empty()); }},
      {"seek past the end", 4, [](ByteReader& r) { EXPECT_FALSE(r.seek(13)); }},
      {"align past the end", 10, [](ByteReader& r) { EXPECT_FALSE(r.align(16)); }},
      {"align to zero", 3, [](ByteReader& r) { EXPECT_FALSE(r.align(0)); }},
      {"u32At near the end", 0, [](ByteReader& r) { EXPECT_EQ(r.u32At(9), 0u); }},
      {"u16At at SIZE_MAX", 0, [](ByteReader& r) { EXPECT_EQ(r.u16At(SIZE_MAX), 0u); }},
      {"view that wraps", 0, [](ByteReader& r) { EXPECT_TRUE(r.view(4, SIZE_MAX - 2).empty()); }},
      {"require more than remains", 8, [](ByteReader& r) { EXPECT_FALSE(r.require(5)); }},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader r(kBytes);
    ASSERT_TRUE(r.seek(c.at));
    c.op(r);
    EXPECT_TRUE(r.failed());
    EXPECT_NE(r.error(), nullptr);
    EXPECT_EQ(r.errorOffset(), c.at);
    EXPECT_EQ(r.pos(), c.at);
    // Sticky: even reads that would fit now fail, and the first reason is kept.
    const char* first = r.error();
    EXPECT_FALSE(r.seek(0));
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_EQ(r.u8At(0), 0u);
    EXPECT_FALSE(r.skip(0));
    EXPECT_FALSE(r.align(1));
    EXPECT_TRUE(r.view(0, 1).empty());
    EXPECT_EQ(r.error(), first);
    EXPECT_EQ(r.pos(), c.at);
  }
}

TEST(ByteReader, ReadsThatFitExactlySucceed) {
  ByteReader r(kBytes);
  EXPECT_EQ(r.u32At(8), 0x3F800000u);
  EXPECT_TRUE(r.seek(12));
  EXPECT_TRUE(r.skip(0));
  EXPECT_TRUE(r.align(4));
  EXPECT_TRUE(r.take(0).empty());
  EXPECT_EQ(r.view(12, 0).size(), 0u);
  EXPECT_TRUE(r.ok());
  ASSERT_TRUE(r.seek(5));
  EXPECT_TRUE(r.align(4));
  EXPECT_EQ(r.pos(), 8u);
}

TEST(ByteReader, FailedCopyZeroFillsTheDestination) {
  ByteReader r(kBytes);
  uint8_t out[16];
  std::memset(out, 0xAA, sizeof out);
  EXPECT_FALSE(r.read(out, sizeof out));
  for (uint8_t b : out) EXPECT_EQ(b, 0);
  EXPECT_EQ(r.pos(), 0u);

  ByteReader ok(kBytes);
  uint8_t four[4];
  EXPECT_TRUE(ok.read(four, 4));
  EXPECT_EQ(four[3], 0x04);
}

TEST(ByteReader, EmptyReaderFailsEveryRead) {
  ByteReader r;
  EXPECT_EQ(r.size(), 0u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_TRUE(r.failed());
}

TEST(ByteReader, SubReaderSeesOnlyItsChunk) {
  ByteReader parent(kBytes);
  ByteReader chunk = parent.sub(4, 4);
  ASSERT_TRUE(chunk.ok());
  EXPECT_EQ(chunk.size(), 4u);
  EXPECT_EQ(chunk.pos(), 0u);
  EXPECT_EQ(chunk.u16(), 0x0605);
  EXPECT_EQ(parent.pos(), 0u);  // the parent does not move

  ByteReader inner = chunk.sub(2, 2);
  EXPECT_EQ(inner.u16(), 0x0807);
  // Reading past the chunk fails the chunk only, even though the parent has more bytes.
  EXPECT_EQ(chunk.u32(), 0u);
  EXPECT_TRUE(chunk.failed());
  EXPECT_EQ(chunk.u32At(2), 0u);
  EXPECT_TRUE(parent.ok());
  EXPECT_EQ(parent.u32At(8), 0x3F800000u);

  ByteReader tail = parent.from(8);
  EXPECT_EQ(tail.size(), 4u);
  EXPECT_EQ(tail.f32(), 1.0f);
  ByteReader end = parent.from(12);
  EXPECT_TRUE(end.ok());
  EXPECT_EQ(end.size(), 0u);
  EXPECT_TRUE(parent.ok());
}

TEST(ByteReader, SubReaderOutsideTheBufferFailsBoth) {
  struct Case {
    const char* name;
    std::function<ByteReader(ByteReader&)> make;
  };
  const Case cases[] = {
      {"past the end", [](ByteReader& r) { return r.sub(10, 3); }},
      {"offset beyond the end", [](ByteReader& r) { return r.sub(13, 0); }},
      {"offset plus size wraps", [](ByteReader& r) { return r.sub(2, SIZE_MAX); }},
      {"huge offset", [](ByteReader& r) { return r.sub(SIZE_MAX, 1); }},
      {"from beyond the end", [](ByteReader& r) { return r.from(13); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader parent(kBytes);
    ByteReader bad = c.make(parent);
    EXPECT_TRUE(parent.failed());
    EXPECT_TRUE(bad.failed());
    EXPECT_EQ(bad.size(), 0u);
    EXPECT_EQ(bad.u8(), 0u);
  }
  // A failed parent gives only failed chunks, even in range.
  ByteReader parent(kBytes);
  parent.fail("earlier");
  EXPECT_TRUE(parent.sub(0, 4).failed());
  EXPECT_STREQ(parent.error(), "earlier");
}

TEST(ByteReader, RequireCountRejectsOverflowAndShortData) {
  struct Case {
    uint64_t count;
    size_t elementSize;
    size_t remaining;
    bool ok;
  };
  const Case cases[] = {
      {0, 16, 0, true},
      {3, 4, 12, true},
      {4, 4, 12, false},
      {1, 13, 12, false},
      {uint64_t{1} << 62, 8, 12, false},  // the product wraps to 0
      {uint64_t{1} << 61, 8, 12, false},  // the product is exactly 2^64
      {UINT64_MAX, 1, 12, false},
      {(SIZE_MAX / 3) + 1, 3, 12, false},  // wraps to a small number
      {12, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.elementSize);
    std::vector<uint8_t> bytes(c.remaining);
    ByteReader r(bytes);
    EXPECT_EQ(r.requireCount(c.count, c.elementSize), c.ok);
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.pos(), 0u);
  }
}

TEST(ByteReader, InRangeAndCheckedArithmeticDoNotWrap) {
  struct Case {
    size_t offset, n;
    bool inside;
  };
  const Case cases[] = {
      {0, 12, true},  {12, 0, true},        {11, 1, true},        {11, 2, false},
      {13, 0, false}, {SIZE_MAX, 1, false}, {1, SIZE_MAX, false}, {SIZE_MAX, SIZE_MAX, false},
  };
  ByteReader r(kBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.n);
    EXPECT_EQ(r.inRange(c.offset, c.n), c.inside);
  }
  EXPECT_TRUE(r.ok());  // a range query is not a read

  size_t out = 7;
  EXPECT_TRUE(checkedAdd(SIZE_MAX - 1, 1, &out));
  EXPECT_EQ(out, SIZE_MAX);
  EXPECT_FALSE(checkedAdd(SIZE_MAX, 1, &out));
  EXPECT_TRUE(checkedMul(SIZE_MAX / 2, 2, &out));
  EXPECT_FALSE(checkedMul(SIZE_MAX / 2 + 1, 2, &out));
  EXPECT_TRUE(checkedMul(0, SIZE_MAX, &out));
  EXPECT_EQ(out, 0u);
}

constexpr size_t kMiB = size_t{1} << 20;

// Charges that fit are held; the first that does not is refused, taking nothing, and is the one
// kept with what was held then, what it asked for and the limit. What is given back can be taken
// again.
TEST(DecodeBudget, RefusesWhatPassesTheLimitAndKeepsTheFirstRefusal) {
  DecodeBudget budget(1000);
  EXPECT_TRUE(budget.take(10, 60));
  EXPECT_TRUE(budget.take(0, SIZE_MAX));
  EXPECT_EQ(budget.held(), 600u);
  EXPECT_FALSE(budget.refused());
  EXPECT_FALSE(budget.take(401, 1));
  EXPECT_EQ(budget.held(), 600u);
  ASSERT_TRUE(budget.refused());
  EXPECT_EQ(budget.refusal().held, 600u);
  EXPECT_EQ(budget.refusal().asked, 401u);
  EXPECT_EQ(budget.refusal().limit, 1000u);
  EXPECT_EQ(budget.refusal().which, LoadLimit::kLoad);
  EXPECT_TRUE(budget.take(400, 1));
  EXPECT_EQ(budget.left(), 0u);

  // A later refusal leaves the first as it was.
  EXPECT_FALSE(budget.take(uint64_t{1} << 62, 8));  // overflows a size
  EXPECT_FALSE(budget.take(SIZE_MAX, 1));
  EXPECT_FALSE(budget.refuse(7, 3, LoadLimit::kArchive));
  EXPECT_EQ(budget.refusal().asked, 401u);

  budget.giveBack(500);
  EXPECT_EQ(budget.held(), 500u);
  EXPECT_TRUE(budget.take(500, 1));
  budget.giveBack(SIZE_MAX);
  EXPECT_EQ(budget.held(), 0u);
}

// A count that overflows a size, or a charge that would overflow what is held, says it asked for
// more than a count holds.
TEST(DecodeBudget, OverflowingChargeIsRefusedAsMoreThanACountHolds) {
  for (size_t held : {size_t{0}, size_t{1}}) {
    DecodeBudget budget(kMiB);
    ASSERT_TRUE(budget.take(held, 1));
    EXPECT_FALSE(budget.take(held ? SIZE_MAX : uint64_t{1} << 62, held ? 1 : 8));
    EXPECT_EQ(budget.refusal().held, held);
    EXPECT_EQ(budget.refusal().asked, SIZE_MAX);
    EXPECT_EQ(budget.refusal().limit, kMiB);
  }
}

}  // namespace
