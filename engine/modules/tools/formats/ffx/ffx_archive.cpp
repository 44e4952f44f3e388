#include "formats/ffx/ffx_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Grows an FfxArchiveBuffer while data arrives and finishes it with its whole-MiB size and zero tail.
// Reading on where the last read stopped gives the same buffer as reading again from the start with
// a buffer one MiB larger each time, and reads the stream once.
class FfxArchiveFiller {
 public:
  explicit FfxArchiveFiller(size_t maxBytes) : limit_(maxBytes + 1) {}

  // Room for at least one more byte, up to `want`; empty when the limit is reached or memory is short.
  std::span<uint8_t> room(size_t want) {
    size_t read = buffer_.read_;
    if (read >= limit_) return {};
    if (capacity_ - read < 1 && !grow(std::min(std::max(capacity_ * 2, kFfxBufferStep), limit_))) return {};
    return {buffer_.bytes_.get() + read, std::min(capacity_ - read, want)};
  }
  // n bytes of the room were filled.
  void advance(size_t n) {
    buffer_.read_ += n;
    dirtyEnd_ = std::max(dirtyEnd_, buffer_.read_);
  }
  // A failed read may have written up to n bytes of the room without counting them.
  void spoil(size_t n) { dirtyEnd_ = std::max(dirtyEnd_, buffer_.read_ + n); }

  std::optional<FfxArchiveBuffer> finish(ReadError* refused) {
    size_t read = buffer_.read_;
    if (read >= limit_) {
      refuse(refused, "archive inflates to more than its limit", limit_ - 1);
      return std::nullopt;
    }
    if (failed_) {
      refuse(refused, "not enough memory for the archive", read);
      return std::nullopt;
    }
    size_t size = (read / kFfxBufferStep + 1) * kFfxBufferStep;
    if (capacity_ != size && !grow(size)) {
      refuse(refused, "not enough memory for the archive", read);
      return std::nullopt;
    }
    // A fresh block is zero already; only bytes that may have been written need clearing.
    uint8_t* p = buffer_.bytes_.get();
    if (dirtyEnd_ > read) std::memset(p + read, 0, std::min(dirtyEnd_, size) - read);
    buffer_.size_ = size;
    return std::move(buffer_);
  }

 private:
  // Resizes the block; bytes past the old capacity are unknown after a reallocation.
  bool grow(size_t capacity) {
    uint8_t* p;
    if (capacity_ == 0) {
      p = static_cast<uint8_t*>(std::calloc(capacity, 1));
    } else {
      p = static_cast<uint8_t*>(std::realloc(buffer_.bytes_.get(), capacity));
      if (p && capacity > capacity_) dirtyEnd_ = capacity;
    }
    if (!p) {
      failed_ = true;
      return false;
    }
    buffer_.bytes_.release();
    buffer_.bytes_.reset(p);
    capacity_ = capacity;
    return true;
  }

  FfxArchiveBuffer buffer_;
  size_t capacity_ = 0;
  size_t dirtyEnd_ = 0;  // bytes at and past this offset are known to be zero
  size_t limit_;
  bool failed_ = false;
};

namespace {
constexpr size_t kReadChunk = size_t{16} << 20;

struct GzClose {
  void operator()(gzFile f) const { gzclose(f); }
};

struct InflateEnd {
  void operator()(z_stream* s) const { inflateEnd(s); }
};

bool isGzip(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}
}  // namespace

std::optional<FfxArchiveBuffer> readFfxArchive(const char* path, size_t maxBytes, OpenError* error,
                                               ReadError* refused) {
  errno = 0;
  std::unique_ptr<gzFile_s, GzClose> file(gzopen(path, "rb"));
  if (!file) {
    setCannotOpen(error, errno ? errno : ENOMEM);
    return std::nullopt;
  }
  gzbuffer(file.get(), 128 * 1024);
  FfxArchiveFiller filler(maxBytes);
  for (;;) {
    std::span<uint8_t> room = filler.room(kReadChunk);
    if (room.empty()) break;
    int n = gzread(file.get(), room.data(), static_cast<unsigned>(room.size()));
    if (n < 0) filler.spoil(room.size());
    if (n <= 0) break;  // end of the stream, or an error: what was read so far stays
    filler.advance(static_cast<size_t>(n));
  }
  return filler.finish(refused);
}

std::optional<FfxArchiveBuffer> readFfxArchiveFromMemory(std::span<const uint8_t> file, size_t maxBytes,
                                                         ReadError* refused) {
  FfxArchiveFiller filler(maxBytes);
  if (!isGzip(file)) {
    size_t done = 0;
    while (done < file.size()) {
      std::span<uint8_t> room = filler.room(file.size() - done);
      if (room.empty()) break;
      std::memcpy(room.data(), file.data() + done, room.size());
      filler.advance(room.size());
      done += room.size();
    }
    return filler.finish(refused);
  }

  if (file.size() > UINT32_MAX) {
    refuse(refused, "archive inflates to more than its limit", 0);
    return std::nullopt;
  }
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    refuse(refused, "not enough memory for the archive", 0);
    return std::nullopt;
  }
  std::unique_ptr<z_stream, InflateEnd> end(&stream);
  stream.next_in = const_cast<Bytef*>(file.data());
  stream.avail_in = static_cast<uInt>(file.size());
  for (;;) {
    std::span<uint8_t> room = filler.room(kReadChunk);
    if (room.empty()) break;
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(room.size());
    int rc = inflate(&stream, Z_NO_FLUSH);
    filler.advance(room.size() - stream.avail_out);
    if (rc == Z_STREAM_END) {
      // Another gzip member may follow; anything else after a member is ignored.
      if (!isGzip(file.subspan(file.size() - stream.avail_in))) break;
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    // A stream that ends early or turns corrupt keeps what came out before.
    if (rc != Z_OK) break;
  }
  return filler.finish(refused);
}

uint32_t tarMemberSize(std::span<const uint8_t> header) {
  size_t i = 124;
  auto blank = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < header.size() && blank(header[i])) ++i;
  bool negative = false;
  if (i < header.size() && (header[i] == '+' || header[i] == '-')) negative = header[i++] == '-';
  uint64_t value = 0;
  bool overflow = false;
  for (; i < header.size() && header[i] >= '0' && header[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) overflow = true;
    value = (value << 3) | static_cast<uint64_t>(header[i] - '0');
  }
  // As "%o" into an unsigned int: an overflowing number saturates, then keeps its low 32 bits.
  if (overflow) value = UINT64_MAX;
  uint32_t low = static_cast<uint32_t>(value);
  return negative ? 0u - low : low;
}

std::optional<TarMember> findTarMember(std::span<const uint8_t> image, const char* name) {
  size_t nameLength = std::strlen(name);
  if (nameLength >= 100) return std::nullopt;
  size_t offset = 0;
  while (offset < image.size() && image.size() - offset > 512) {
    std::span<const uint8_t> header = image.subspan(offset, 512);
    int32_t sum = 0;
    for (size_t i = 0; i < 512; ++i) {
      bool inChecksum = i >= 148 && i < 156;
      sum += inChecksum ? 0x20 : static_cast<int8_t>(header[i]);
    }
    char expected[16];
    int length = std::snprintf(expected, sizeof expected, "%06o", static_cast<unsigned>(sum));
    // The stored text runs from byte 148 to its zero byte and must equal the computed one.
    for (int i = 0; i <= length; ++i) {
      char stored = static_cast<char>(header[148 + i]);
      if (stored != (i < length ? expected[i] : 0)) return std::nullopt;
    }
    uint32_t size = tarMemberSize(header);
    if (std::memcmp(header.data(), name, nameLength) == 0 && header[nameLength] == 0) {
      size_t start = offset + 512;
      size_t length = std::min<size_t>(size, image.size() - start);
      return TarMember{offset, size, image.subspan(start, length)};
    }
    uint64_t blocks = (static_cast<uint64_t>(size) + 511) / 512;
    uint64_t next = offset + 512 + blocks * 512;
    if (next >= image.size()) break;
    offset = static_cast<size_t>(next);
  }
  return std::nullopt;
}
