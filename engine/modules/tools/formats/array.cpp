#include "formats/array.h"

#include <sys/mman.h>

#include <cstdint>

void adviseLargeBlock(void* block, size_t bytes) {
  // Below this a block's first touch costs little; above it large pages save a fault for every
  // 4 KiB page, which on a virtual machine costs far more than the zeroing.
  constexpr size_t kLarge = size_t{4} << 20;
  constexpr uintptr_t kPage = 4096;
  if (bytes < kLarge) return;
  const auto at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t start = (at + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (at + bytes) & ~(kPage - 1);
  // Only advice: a kernel without large pages leaves the block as it is.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
