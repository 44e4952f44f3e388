// The Final Fantasy X archive: the whole-file read, plain or gzip-compressed, and the tar member
// search.

#include "formats/ffx/ffx_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ffx_test_support.h"
#include "ffxwriter/byte_writer.h"
#include "formats/ffx/ffx_handler.h"

namespace {

using ffxw::TarEntry;

class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/ffx_archive_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path_ = name;
    EXPECT_TRUE(writeFileBytes(path_, bytes));
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  return bytes;
}

void expectBuffer(const std::optional<FfxArchiveBuffer>& buffer, const std::vector<uint8_t>& data,
                  size_t mebibytes) {
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->readSize(), data.size());
  EXPECT_EQ(buffer->size(), mebibytes << 20);
  ASSERT_GE(buffer->size(), data.size());
  if (!data.empty()) {
    EXPECT_EQ(0, std::memcmp(buffer->data(), data.data(), data.size()));
  }
  std::span<const uint8_t> tail = buffer->image().subspan(data.size());
  EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; }));
}

// The buffer is one MiB more than the largest whole MiB the data fills, for every way of reading.
TEST(FfxArchiveRead, BufferIsWholeMebibytesWithZeroTail) {
  const struct {
    size_t bytes;
    size_t mebibytes;
  } cases[] = {{0, 1}, {1, 1}, {(1 << 20) - 1, 1}, {1 << 20, 2}, {(1 << 20) + 1, 2}, {3 << 20, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> data = pattern(c.bytes);
    if (!data.empty()) data[0] = 0x00;  // never mistaken for a gzip stream
    for (bool compressed : {false, true}) {
      std::vector<uint8_t> file = compressed ? ffxw::gzipBytes(data) : data;
      expectBuffer(readFfxArchiveFromMemory(file), data, c.mebibytes);
      TempFile temp(file);
      expectBuffer(readFfxArchive(temp.path()), data, c.mebibytes);
    }
  }
}

TEST(FfxArchiveRead, GzipMembersFollowOneAnotherAndTrailingBytesAreIgnored) {
  std::vector<uint8_t> a = pattern(5000), b = pattern(70000);
  std::vector<uint8_t> file = ffxw::gzipBytes(a);
  std::vector<uint8_t> second = ffxw::gzipBytes(b);
  file.insert(file.end(), second.begin(), second.end());
  std::vector<uint8_t> joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  std::vector<uint8_t> withJunk = file;
  withJunk.insert(withJunk.end(), {'j', 'u', 'n', 'k'});
  for (const auto& bytes : {file, withJunk}) {
    expectBuffer(readFfxArchiveFromMemory(bytes), joined, 1);
    TempFile temp(bytes);
    expectBuffer(readFfxArchive(temp.path()), joined, 1);
  }
}

// A gzip member with the optional header checksum, right or wrong.
std::vector<uint8_t> gzipWithHeaderCrc(const std::vector<uint8_t>& bytes, bool damaged) {
  std::vector<uint8_t> out = ffxw::gzipBytes(bytes, true);
  EXPECT_EQ(out[3] & 0x02, 0x02);
  if (damaged) out[10] ^= 0x55;  // the header checksum follows the 10-byte fixed header
  return out;
}

// Whatever sizes the output first (the trailer's length, which may be wrong or belong to another
// member), the archive holds what the stream gives, and a member that fails a check keeps what it gave.
TEST(FfxArchiveRead, GzipOutputIsWhatTheStreamGives) {
  const std::vector<uint8_t> data = pattern(300000);
  const std::vector<uint8_t> small = pattern(5);
  std::vector<uint8_t> joined = data;
  joined.insert(joined.end(), small.begin(), small.end());
  auto edit = [](std::vector<uint8_t> bytes, size_t fromEnd, uint8_t mask) {
    bytes[bytes.size() - fromEnd] ^= mask;
    return bytes;
  };
  auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<uint8_t> gz = ffxw::gzipBytes(data);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> data;
  } cases[] = {
      {"trailer length damaged", edit(gz, 1, 0xFF), data},
      {"trailer length far too large", edit(gz, 1, 0x7F), data},
      {"checksum damaged", edit(gz, 5, 0x01), data},
      {"first member larger than the last", concat(gz, ffxw::gzipBytes(small)), joined},
      {"empty member", ffxw::gzipBytes({}), {}},
      {"header checksum", gzipWithHeaderCrc(data, false), data},
      {"header checksum damaged", gzipWithHeaderCrc(data, true), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectBuffer(readFfxArchiveFromMemory(c.file), c.data, c.data.size() / (1 << 20) + 1);
    TempFile temp(c.file);
    expectBuffer(readFfxArchive(temp.path()), c.data, c.data.size() / (1 << 20) + 1);
  }
}

// Once inflated, an archive of N bytes costs its load N and at most one block of growth, whatever
// sized the output first: a true trailer, the last of several members, a trailer that claims far
// more than the stream gives, or a first block above an eighth of the cap that the stream outgrows
// and that is let go for the largest block. A block the budget cannot hold refuses the archive.
TEST(FfxArchiveRead, InflatedArchiveCostsWhatItHolds) {
  constexpr size_t kMiB = size_t{1} << 20;
  constexpr size_t kCap = 8 * kMiB;  // an eighth of it is 1 MiB, the largest block 9 MiB
  auto members = [](int count, size_t bytes) {
    std::vector<uint8_t> file, data;
    for (int i = 0; i < count; ++i) {
      const std::vector<uint8_t> member = pattern(bytes);
      const std::vector<uint8_t> gz = ffxw::gzipBytes(member);
      file.insert(file.end(), gz.begin(), gz.end());
      data.insert(data.end(), member.begin(), member.end());
    }
    return std::pair{file, data};
  };
  auto claiming = [](std::pair<std::vector<uint8_t>, std::vector<uint8_t>> archive, uint32_t length) {
    std::memcpy(archive.first.data() + archive.first.size() - 4, &length, 4);
    return archive;
  };
  const struct {
    const char* name;
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> archive;
  } cases[] = {
      {"true trailer above an eighth of the cap", members(1, 3 * kMiB)},
      {"members of an eighth of the cap", members(3, kMiB)},
      {"trailer claiming eight times the stream", claiming(members(1, 300000), 2400000)},
      {"members that outgrow a first block above an eighth of the cap", members(2, 2 * kMiB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& [file, data] = c.archive;
    uint32_t trailer;
    std::memcpy(&trailer, file.data() + file.size() - 4, 4);
    ASSERT_LE(trailer, file.size() * 1032);  // a length the stream could give, so it sizes the output
    DecodeBudget budget(64 * kMiB);
    expectBuffer(readFfxArchiveFromMemory(file, kCap, nullptr, &budget), data, data.size() / kMiB + 1);
    EXPECT_GE(budget.held(), data.size());
    EXPECT_LE(budget.held(), 2 * data.size());
    TempFile temp(file);
    DecodeBudget fromFile(64 * kMiB);
    expectBuffer(readFfxArchive(temp.path(), kCap, nullptr, nullptr, &fromFile), data,
                 data.size() / kMiB + 1);
    EXPECT_EQ(fromFile.held(), budget.held());

    DecodeBudget small(data.size() / 2);
    ReadError refused;
    EXPECT_FALSE(readFfxArchiveFromMemory(file, kCap, &refused, &small));
    EXPECT_STREQ(refused.reason, kOverBudget);
    ASSERT_TRUE(small.refused());
    EXPECT_EQ(small.refusal().which, LoadLimit::kLoad);
    EXPECT_GT(small.refusal().asked, small.refusal().limit - small.refusal().held);
  }
  // A trailer that claims more than the cap, of a stream that could give that much, sizes nothing: a
  // budget far below the claim holds the archive.
  std::vector<uint8_t> noise(300000);
  uint32_t state = 1;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  auto [file, data] = claiming({ffxw::gzipBytes(noise), noise}, 9 * kMiB);
  ASSERT_GT(file.size() * 1032, 9 * kMiB);
  DecodeBudget belowTheClaim(4 * kMiB);
  expectBuffer(readFfxArchiveFromMemory(file, kCap, nullptr, &belowTheClaim), data, 1);
}

TEST(FfxArchiveRead, TruncatedGzipKeepsWhatCameOut) {
  std::vector<uint8_t> data = pattern(300000);
  std::vector<uint8_t> file = ffxw::gzipBytes(data);
  file.resize(file.size() / 2);
  std::optional<FfxArchiveBuffer> fromMemory = readFfxArchiveFromMemory(file);
  TempFile temp(file);
  std::optional<FfxArchiveBuffer> fromFile = readFfxArchive(temp.path());
  ASSERT_TRUE(fromMemory && fromFile);
  EXPECT_GT(fromMemory->readSize(), 0u);
  EXPECT_LT(fromMemory->readSize(), data.size());
  EXPECT_EQ(0, std::memcmp(fromMemory->data(), data.data(), fromMemory->readSize()));
  EXPECT_EQ(fromFile->size(), fromMemory->size());
  EXPECT_LE(fromFile->readSize(), fromMemory->readSize());
  EXPECT_EQ(0, std::memcmp(fromFile->data(), data.data(), fromFile->readSize()));
}

// A small stream that inflates past the cap is refused instead of filling memory.
TEST(FfxArchiveRead, DataBeyondTheCapIsRefused) {
  std::vector<uint8_t> zeros(3 << 20, 0);
  std::vector<uint8_t> bomb = ffxw::gzipBytes(zeros);
  ASSERT_LT(bomb.size(), 8192u);
  EXPECT_FALSE(readFfxArchiveFromMemory(bomb, 2 << 20));
  EXPECT_FALSE(readFfxArchiveFromMemory(zeros, 2 << 20));
  TempFile temp(bomb);
  EXPECT_FALSE(readFfxArchive(temp.path(), 2 << 20));
  expectBuffer(readFfxArchiveFromMemory(bomb, 3 << 20), zeros, 4);
  // The load's budget keeps the archive's cap as the limit passed, and what the archive reached.
  for (const std::vector<uint8_t>* file : {&bomb, &zeros}) {
    DecodeBudget budget(64 << 20);
    EXPECT_FALSE(readFfxArchiveFromMemory(*file, 2 << 20, nullptr, &budget));
    ASSERT_TRUE(budget.refused());
    EXPECT_EQ(budget.refusal().which, LoadLimit::kArchive);
    EXPECT_EQ(budget.refusal().limit, size_t{2} << 20);
    EXPECT_GT(budget.refusal().asked, size_t{2} << 20);
  }
}

TEST(FfxArchiveRead, MissingFileGivesNothing) {
  EXPECT_FALSE(readFfxArchive("/nonexistent/dir/model.FFB"));
  FfxHandler handler;
  EXPECT_EQ(handler.load("/nonexistent/dir/model.FFB"), nullptr);
}

std::vector<uint8_t> withTail(std::vector<uint8_t> tar, size_t extra = 4096) {
  tar.resize(tar.size() + extra, 0);
  return tar;
}

TEST(FfxTarSearch, FindsMembersInAnyOrderAndStepsByWholeBlocks) {
  std::vector<uint8_t> image = withTail(ffxw::writeTar(
      {{"2.ffa", pattern(513)}, {"empty", {}}, {"1.ffa", pattern(512)}, {"model.ffm", pattern(100)}}));
  const struct {
    const char* name;
    size_t header;
    uint32_t size;
  } cases[] = {{"2.ffa", 0, 513}, {"empty", 512 + 1024, 0}, {"1.ffa", 2048, 512}, {"model.ffm", 3072, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TarMember> member = findTarMember(image, c.name);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->header, c.header);
    EXPECT_EQ(member->size, c.size);
    EXPECT_EQ(member->data.data(), image.data() + c.header + 512);
    EXPECT_EQ(member->data.size(), c.size);
  }
  EXPECT_FALSE(findTarMember(image, "3.ffa"));
  // One walk for several names finds each as a walk of its own does.
  const char* names[] = {"model.ffm", "3.ffa", "2.ffa", "1.ffa", "empty"};
  std::optional<TarMember> found[5];
  findTarMembers(image, image.size(), names, found);
  for (size_t n = 0; n < 5; ++n) {
    SCOPED_TRACE(names[n]);
    std::optional<TarMember> alone = findTarMember(image, names[n]);
    ASSERT_EQ(found[n].has_value(), alone.has_value());
    if (alone) {
      EXPECT_EQ(found[n]->header, alone->header);
    }
  }
}

TEST(FfxTarSearch, NamesCompareExactly) {
  std::vector<uint8_t> image =
      withTail(ffxw::writeTar({{"./model.ffm", pattern(10)}, {"MODEL.FFM", pattern(10)}}));
  EXPECT_FALSE(findTarMember(image, "model.ffm"));
  EXPECT_TRUE(findTarMember(image, "./model.ffm"));
  EXPECT_TRUE(findTarMember(image, "MODEL.FFM"));
}

// A header whose checksum text differs from the signed-byte sum ends the walk there.
TEST(FfxTarSearch, ChecksumRuleEndsTheWalk) {
  const std::string highName = "caf\xe9.bin";
  const struct {
    const char* what;
    std::string firstName;
    ffxw::Checksum checksum;
    bool found;
  } cases[] = {
      {"signed sum", "a.bin", ffxw::Checksum::kSignedBytes, true},
      {"unsigned sum over ASCII", "a.bin", ffxw::Checksum::kUnsignedBytes, true},
      {"signed sum over high bytes", highName, ffxw::Checksum::kSignedBytes, true},
      {"unsigned sum over high bytes", highName, ffxw::Checksum::kUnsignedBytes, false},
      {"seven digits", "a.bin", ffxw::Checksum::kSevenDigits, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image =
        withTail(ffxw::writeTar({{c.firstName, pattern(700), c.checksum}, {"model.ffm", pattern(10)}}));
    EXPECT_EQ(findTarMember(image, "model.ffm").has_value(), c.found);
  }
}

TEST(FfxTarSearch, EndOfArchiveStopsTheWalk) {
  std::vector<uint8_t> image = ffxw::writeTar({{"a.bin", pattern(10)}});
  std::vector<uint8_t> later = ffxw::writeTar({{"model.ffm", pattern(10)}});
  image.insert(image.end(), later.begin(), later.end());
  EXPECT_FALSE(findTarMember(withTail(image), "model.ffm"));
}

// Only a header that ends before the search limit is looked at.
TEST(FfxTarSearch, HeaderEndingAtTheLimitIsNotExamined) {
  std::vector<uint8_t> header = ffxw::tarHeader("model.ffm", 0);
  EXPECT_FALSE(findTarMember(header, "model.ffm"));
  header.push_back(0);
  EXPECT_TRUE(findTarMember(header, "model.ffm"));
}

TEST(FfxTarSearch, MemberDataIsCutAtTheEndOfTheImage) {
  std::vector<uint8_t> image = ffxw::tarHeader("model.ffm", 5000);
  image.resize(512 + 100, 7);
  std::optional<TarMember> member = findTarMember(image, "model.ffm");
  ASSERT_TRUE(member);
  EXPECT_EQ(member->size, 5000u);
  EXPECT_EQ(member->data.size(), 100u);
}

TEST(FfxTarSearch, SizeFieldReadsAsOctalText) {
  const struct {
    const char* field;
    uint32_t size;
  } cases[] = {{"00000001750", 1000},
               {"  17 ", 15},
               {"+7", 7},
               {"-1", 0xFFFFFFFFu},
               {"", 0},
               {"9", 0},
               {"0000000000077777777777", 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::vector<uint8_t> header(512, 0);
    std::memcpy(header.data() + 124, c.field, std::strlen(c.field));
    EXPECT_EQ(tarMemberSize(header), c.size);
  }
}

}  // namespace
