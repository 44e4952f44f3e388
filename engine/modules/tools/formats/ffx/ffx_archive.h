#pragma once
// The ".FFB" container: a tar archive, gzip-compressed as a whole or plain, read whole into a
// buffer of whole MiB whose tail past the data is zero, and searched for members by name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "formats/read_error.h"

constexpr size_t kFfxBufferStep = size_t{1} << 20;
// Decompressed archives larger than this are refused: real archives are a few MiB, and the cap keeps
// a small gzip stream from claiming unbounded memory.
constexpr size_t kFfxMaxArchiveBytes = size_t{256} << 20;

// The whole archive as the member search sees it: `size()` is a whole number of MiB, one MiB more
// than the largest multiple of a MiB that the data fills, and the bytes past `readSize()` are zero.
class FfxArchiveBuffer {
 public:
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  size_t readSize() const { return read_; }
  std::span<const uint8_t> image() const { return {bytes_.get(), size_}; }

 private:
  friend class FfxArchiveFiller;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
  size_t read_ = 0;
};

// Reads a file through zlib's gzip reader, so compressed and plain archives read alike. No value when
// the file does not open (`error` says why) or holds more than maxBytes (`refused` says so); a read
// error keeps what was read before it.
std::optional<FfxArchiveBuffer> readFfxArchive(const char* path, size_t maxBytes = kFfxMaxArchiveBytes,
                                               OpenError* error = nullptr, ReadError* refused = nullptr);
// The same for a file already in memory: a gzip stream (one or more members; bytes after the last
// member are ignored) is inflated, anything else is taken as it is.
std::optional<FfxArchiveBuffer> readFfxArchiveFromMemory(std::span<const uint8_t> file,
                                                         size_t maxBytes = kFfxMaxArchiveBytes,
                                                         ReadError* refused = nullptr);

struct TarMember {
  size_t header = 0;  // offset of the member's 512-byte header in the image
  uint32_t size = 0;  // the header's size field
  // The member's data: the declared size from header + 512, cut at the end of the image.
  std::span<const uint8_t> data;
};

// Walks the tar headers from the start of the image while a whole header lies before its end. A header
// whose checksum text differs from the one computed over signed bytes ends the walk. Names compare
// exactly, with case and any directory part.
std::optional<TarMember> findTarMember(std::span<const uint8_t> image, const char* name);
// The size field read as octal text (leading blanks and a sign allowed, as "%o" reads it).
uint32_t tarMemberSize(std::span<const uint8_t> header);
