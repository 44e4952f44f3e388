// Global allocation functions that keep the bytes held and their peak.
#include "allocation_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Bytes held now, counted at malloc_usable_size, which can exceed the size asked for; gPeak is the
// most gLive has reached since the last reset.
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

// Throws std::bad_alloc on a null block, then adds the usable size. The loop raises gPeak to live
// unless a larger peak is already stored; a failed compare_exchange_weak reloads peak and tries
// again.
void* counted(void* block) {
  if (!block) throw std::bad_alloc();
  size_t live = gLive += malloc_usable_size(block);
  size_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return block;
}
// Subtracts the same usable size that counted added, so each block freed here must have come from
// these operators.
void uncounted(void* block) {
  if (!block) return;
  gLive -= malloc_usable_size(block);
  std::free(block);
}
// aligned_alloc takes a size that is a multiple of the alignment, so bytes are rounded up: 20
// bytes at alignment 16 become 32.
void* aligned(size_t bytes, std::align_val_t alignment) {
  size_t a = static_cast<size_t>(alignment);
  return std::aligned_alloc(a, (bytes + a - 1) / a * a);
}

}  // namespace

size_t heldBytes() {
  return gLive;
}
size_t heldPeak() {
  return gPeak;
}
void resetHeldPeak() {
  // The new peak starts from what is held now, not from zero.
  gPeak = gLive.load();
}

void* operator new(size_t bytes) {
  // A zero-byte request still gets a block of its own, one byte long.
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
// Every delete form, sized or aligned, ends in uncounted; std::free also releases blocks from
// aligned_alloc.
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
