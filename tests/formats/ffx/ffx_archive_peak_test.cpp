// The memory an archive read holds at most, counted by this program's own global allocation
// functions: every block the reader makes goes through them. A program of its own, so that no
// other test runs with them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffx_archive.h"

namespace {

std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

void* counted(void* block) {
  if (!block) throw std::bad_alloc();
  size_t live = gLive += malloc_usable_size(block);
  size_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return block;
}
void uncounted(void* block) {
  if (!block) return;
  gLive -= malloc_usable_size(block);
  std::free(block);
}
void* aligned(size_t bytes, std::align_val_t alignment) {
  size_t a = static_cast<size_t>(alignment);
  return std::aligned_alloc(a, (bytes + a - 1) / a * a);
}

}  // namespace

void* operator new(size_t bytes) {
  return counted(std::malloc(bytes ? bytes : 1));
}
void* operator new[](size_t bytes) {
  return counted(std::malloc(bytes ? bytes : 1));
}
void* operator new(size_t bytes, std::align_val_t alignment) {
  return counted(aligned(bytes ? bytes : 1, alignment));
}
void* operator new[](size_t bytes, std::align_val_t alignment) {
  return counted(aligned(bytes ? bytes : 1, alignment));
}
void operator delete(void* block) noexcept {
  uncounted(block);
}
void operator delete[](void* block) noexcept {
  uncounted(block);
}
void operator delete(void* block, size_t) noexcept {
  uncounted(block);
}
void operator delete[](void* block, size_t) noexcept {
  uncounted(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  uncounted(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  uncounted(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
  uncounted(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
  uncounted(block);
}

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// The cap and a tenth, and room for the reader's own small blocks.
constexpr size_t kMostHeld = kFfxMaxArchiveBytes + kFfxMaxArchiveBytes / 10 + 16 * kMiB;

// A stream whose trailer gives only its last member's size makes the output block grow from that
// size up to the cap. Neither that growth nor the zero tail of an archive of the cap's size ever
// holds the archive twice, whichever library inflates the members.
TEST(FfxArchivePeak, GrowingToTheCapHoldsTheArchiveOnce) {
  const struct {
    const char* name;
    int members;
    bool zlibMembers;
    bool read;
  } cases[] = {
      {"bomb of 300 members", 300, false, false},
      {"bomb of 300 members for zlib", 300, true, false},
      {"archive of the cap's size", 256, false, true},
      {"archive of the cap's size for zlib", 256, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = ffxw::gzipBomb(c.members, kMiB, c.zlibMembers);
    ASSERT_LT(file.size(), 320'000u);
    const size_t before = gLive;
    gPeak = before;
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
    EXPECT_LE(gPeak - before, kMostHeld);
  }
}

}  // namespace
