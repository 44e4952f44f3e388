// The memory an archive read holds at most, counted by the global allocation functions this program
// links: every block the reader makes goes through them. A program of its own, so that no other
// test runs with them.
#include <gtest/gtest.h>

#include "allocation_count.h"
#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffx_archive.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// The cap and a tenth, and room for the reader's own small blocks.
constexpr size_t kMostHeld = kFfxMaxArchiveBytes + kFfxMaxArchiveBytes / 10 + 16 * kMiB;

// A stream whose trailer gives only its last member's size makes the output block grow from that
// size up to the cap; a member of more than an eighth of the cap gives a first block that the
// stream outgrows. Neither that growth nor the zero tail of an archive of the cap's size ever holds
// the archive twice, whichever library inflates the members.
TEST(FfxArchivePeak, GrowingToTheCapHoldsTheArchiveOnce) {
  const struct {
    const char* name;
    int members;
    size_t memberBytes;
    bool zlibMembers;
    bool read;
  } cases[] = {
      {"bomb of 300 members", 300, kMiB, false, false},
      {"bomb of 300 members for zlib", 300, kMiB, true, false},
      {"archive of the cap's size", 256, kMiB, false, true},
      {"archive of the cap's size for zlib", 256, kMiB, true, true},
      {"bomb of two members of 150 MiB", 2, 150 * kMiB, false, false},
      {"archive of two members of 128 MiB for zlib", 2, 128 * kMiB, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = ffxw::gzipBomb(c.members, c.memberBytes, c.zlibMembers);
    ASSERT_LT(file.size(), 320'000u);
    const size_t before = heldBytes();
    resetHeldPeak();
    ReadError refused;
    {
      std::optional<FfxArchiveBuffer> archive = readFfxArchiveFromMemory(file, kFfxMaxArchiveBytes, &refused);
      ASSERT_EQ(archive.has_value(), c.read);
      if (archive) {
        EXPECT_EQ(archive->readSize(), kFfxMaxArchiveBytes);
        // The whole image, zero tail and all.
        EXPECT_EQ(archive->image().size(), kFfxMaxArchiveBytes + kMiB);
        EXPECT_EQ(archive->image().back(), 0);
      } else {
        EXPECT_STREQ(refused.reason, "archive inflates to more than its limit");
      }
    }
    EXPECT_LE(heldPeak() - before, kMostHeld);
  }
}

}  // namespace
