#pragma once
// The one bounds-checked little-endian reader that every game reader parses through.
// A failed read sets a sticky error (with its reason and offset), returns 0 and moves nothing;
// every later read fails too, so a reader can check once at the end of a block.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "formats/read_error.h"

static_assert(std::endian::native == std::endian::little,
              "game files are read with memcpy on a little-endian host");

// Overflow-safe arithmetic for offsets and counts taken from files.
inline bool checkedAdd(size_t a, size_t b, size_t* out) {
  return !__builtin_add_overflow(a, b, out);
}
inline bool checkedMul(size_t a, size_t b, size_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const void* data, size_t size) : bytes_(static_cast<const uint8_t*>(data), size) {}
  // A chunk that begins `origin` bytes into its file, so that refusals name file offsets.
  ByteReader(std::span<const uint8_t> bytes, size_t origin) : bytes_(bytes), origin_(origin) {}

  size_t size() const { return bytes_.size(); }
  size_t pos() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool ok() const { return error_ == nullptr; }
  bool failed() const { return error_ != nullptr; }
  // Why and where the reader first failed; null while it is ok.
  const char* error() const { return error_; }
  size_t errorOffset() const { return errorOffset_; }
  // The same as a refusal of the file: a sub-reader's offsets count from the start of the file.
  ReadError readError() const { return {error_, origin_ + errorOffset_}; }
  // Where this reader's first byte lies in the file.
  size_t origin() const { return origin_; }
  std::span<const uint8_t> bytes() const { return bytes_; }

  // Marks the reader failed (the first reason is kept). Always returns false.
  bool fail(const char* why) {
    if (!error_) {
      error_ = why;
      errorOffset_ = pos_;
    }
    return false;
  }

  // True when n more bytes can be read from the current position.
  bool has(size_t n) const { return ok() && n <= remaining(); }
  // Fails unless n more bytes can be read.
  bool require(size_t n, const char* why = "truncated") { return has(n) || fail(why); }
  // Fails unless count records of elementSize bytes fit in what remains; use before allocating.
  bool requireCount(uint64_t count, size_t elementSize, const char* why = "count exceeds data") {
    size_t total;
    if (count > SIZE_MAX || !checkedMul(static_cast<size_t>(count), elementSize, &total)) return fail(why);
    return require(total, why);
  }
  // True when [offset, offset + n) lies inside the buffer.
  bool inRange(size_t offset, size_t n) const {
    size_t end;
    return checkedAdd(offset, n, &end) && end <= bytes_.size();
  }

  bool seek(size_t offset) {
    if (failed()) return false;
    if (offset > bytes_.size()) return fail("seek out of range");
    pos_ = offset;
    return true;
  }
  bool skip(size_t n) {
    if (!require(n)) return false;
    pos_ += n;
    return true;
  }
  // An alignment of 0 (a bad value from a file) fails rather than dividing by zero.
  bool align(size_t to) {
    if (failed()) return false;
    if (to == 0) return fail("bad alignment");
    size_t r = pos_ % to;
    return r == 0 || skip(to - r);
  }

  uint8_t u8() { return take<uint8_t>(); }
  uint16_t u16() { return take<uint16_t>(); }
  uint32_t u32() { return take<uint32_t>(); }
  int8_t i8() { return take<int8_t>(); }
  int16_t i16() { return take<int16_t>(); }
  int32_t i32() { return take<int32_t>(); }
  float f32() { return take<float>(); }

  // Reads at an absolute offset without moving the position.
  uint8_t u8At(size_t offset) { return peek<uint8_t>(offset); }
  uint16_t u16At(size_t offset) { return peek<uint16_t>(offset); }
  uint32_t u32At(size_t offset) { return peek<uint32_t>(offset); }
  int16_t i16At(size_t offset) { return peek<int16_t>(offset); }
  int32_t i32At(size_t offset) { return peek<int32_t>(offset); }
  float f32At(size_t offset) { return peek<float>(offset); }

  // Copies n bytes out; on failure the destination is zero-filled.
  bool read(void* out, size_t n) {
    if (!require(n)) {
      if (n) std::memset(out, 0, n);
      return false;
    }
    if (n) std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // Takes the next n bytes as a view; empty on failure.
  std::span<const uint8_t> take(size_t n) {
    if (!require(n)) return {};
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A view of [offset, offset + n) of the whole buffer; empty, and this reader failed, when outside.
  std::span<const uint8_t> view(size_t offset, size_t n) {
    if (failed()) return {};
    if (!inRange(offset, n)) {
      fail("range out of bounds");
      return {};
    }
    return bytes_.subspan(offset, n);
  }
  // A reader over [offset, offset + n) of this buffer, positioned at its start. A range outside the
  // buffer fails this reader and gives a failed sub-reader.
  ByteReader sub(size_t offset, size_t n) {
    if (failed() || !inRange(offset, n)) {
      fail("chunk out of bounds");
      ByteReader bad;
      bad.fail("chunk out of bounds");
      return bad;
    }
    ByteReader chunk(bytes_.subspan(offset, n));
    chunk.origin_ = origin_ + offset;
    return chunk;
  }
  // A reader over everything from offset to the end.
  ByteReader from(size_t offset) { return sub(offset, offset <= size() ? size() - offset : 1); }

 private:
  template <class T>
  T take() {
    T v{};
    if (!require(sizeof(T))) return v;
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  template <class T>
  T peek(size_t offset) {
    T v{};
    if (failed()) return v;
    if (!inRange(offset, sizeof(T))) {
      fail("read out of bounds");
      return v;
    }
    std::memcpy(&v, bytes_.data() + offset, sizeof(T));
    return v;
  }

  std::span<const uint8_t> bytes_;
  size_t origin_ = 0;
  size_t pos_ = 0;
  const char* error_ = nullptr;
  size_t errorOffset_ = 0;
};

// Why a reader refused a file whose load its budget would not hold.
constexpr const char* kOverBudget = "decodes to more than the load may hold";

// What one load may allocate: its format's cap, whatever the size of its file. Offsets in a file may
// share their data, so what a file decodes to is not bounded by its size: every reader of the load
// charges this before it allocates, and the load is refused once it is spent.
class DecodeBudget {
 public:
  explicit DecodeBudget(size_t limit) : limit_(limit) {}

  size_t limit() const { return limit_; }
  size_t held() const { return held_; }
  size_t left() const { return held_ < limit_ ? limit_ - held_ : 0; }

  // Takes count elements of elementSize bytes; false, taking nothing and keeping the refusal, when
  // they do not fit.
  bool take(uint64_t count, size_t elementSize) {
    size_t bytes, needed;
    if (count > SIZE_MAX || !checkedMul(static_cast<size_t>(count), elementSize, &bytes))
      return refuse(SIZE_MAX, limit_);
    if (!checkedAdd(held_, bytes, &needed) || needed > limit_) return refuse(bytes, limit_);
    held_ = needed;
    return true;
  }
  // A block that was taken is freed before the load ends.
  void giveBack(size_t bytes) { held_ = bytes < held_ ? held_ - bytes : 0; }
  // Keeps a refusal of a step that asked for `asked` bytes (SIZE_MAX: more than a count holds) past
  // the `limit` of what `which` bounds, with what the load held then, unless one is already kept.
  // Always false.
  bool refuse(size_t asked, size_t limit, LoadLimit which = LoadLimit::kLoad) {
    if (!refused_) refusal_ = {held_, asked, limit, which};
    refused_ = true;
    return false;
  }

  // The first refusal: what the load held when it stopped, what the step that passed the limit
  // asked for, the limit, and whether it was the load's or its archive's.
  struct Refusal {
    size_t held = 0;
    size_t asked = 0;
    size_t limit = 0;
    LoadLimit which = LoadLimit::kLoad;
  };
  bool refused() const { return refused_; }
  const Refusal& refusal() const { return refusal_; }

 private:
  size_t limit_;
  size_t held_ = 0;
  bool refused_ = false;
  Refusal refusal_;
};
