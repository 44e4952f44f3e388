#pragma once
// The ".FFB" container: a tar archive, gzip-compressed as a whole or plain, read whole into memory
// and searched for members by name. The member search sees the archive followed by zeros up to a
// whole number of MiB; those zeros are written only where a member's data reaches into them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/read_error.h"

constexpr size_t kFfxBufferStep = size_t{1} << 20;
// Decompressed archives larger than this are refused: real archives are a few MiB, and the cap keeps
// a small gzip stream from claiming unbounded memory.
constexpr size_t kFfxMaxArchiveBytes = size_t{256} << 20;
// The largest ".FFB" file read: its archive inflates to at most the cap above, and gzip's framing
// adds far less than a MiB to that. A larger file is refused before it is read.
constexpr size_t kFfxMaxFileBytes = kFfxMaxArchiveBytes + kFfxBufferStep;

struct TarMember {
  size_t header = 0;  // offset of the member's 512-byte header in the image
  uint32_t size = 0;  // the header's size field
  // The member's data: the declared size from header + 512, cut at the end of the image.
  size_t start = 0;
  size_t length = 0;
  std::span<const uint8_t> data;  // [start, start + length) of the image
};

// The whole archive as the member search sees it: `size()` is a whole number of MiB, one MiB more
// than the largest multiple of a MiB that the data fills, and the bytes past `readSize()` are zero.
class FfxArchiveBuffer {
 public:
  FfxArchiveBuffer() = default;
  // The archive's bytes, read or inflated into `bytes`, whose first `read` bytes they fill.
  FfxArchiveBuffer(Array<uint8_t>&& bytes, size_t read);

  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return size_; }
  size_t readSize() const { return read_; }
  // The whole image; its zero tail is written the first time it is asked for.
  std::span<const uint8_t> image() const;
  // Finds a member as findTarMember does over image(), without writing the tail. Its `data` holds
  // only what was read: spans() gives the whole of it once every member wanted has been found.
  std::optional<TarMember> find(const char* name) const;
  // The same for several names in one walk: found[n] is the first member named names[n].
  void find(std::span<const char* const> names, std::span<std::optional<TarMember>> found) const;
  // Fills the `data` of each member found, writing first the zeros of the tail that any of them
  // reaches into. Spans given earlier may move. A block that must grow for the tail is charged to
  // `budget`, when given: false, with nothing changed, when it cannot hold it.
  bool spans(std::span<std::optional<TarMember>> members, DecodeBudget* budget = nullptr) const;

 private:
  // Makes [read, end) zero and held in memory; a larger block is charged to `budget`, when given.
  bool reach(size_t end, DecodeBudget* budget = nullptr) const;

  mutable Array<uint8_t> bytes_;
  mutable size_t zeroed_ = 0;  // bytes [read_, zeroed_) are zero and held
  size_t read_ = 0;
  size_t size_ = 0;
};

// Reads a file whole and inflates it when it is gzip-compressed (one or more members; bytes after
// the last member are ignored), so that compressed and plain archives read alike. No value when the
// file does not open or is larger than kFfxMaxFileBytes (`error` says which), or when the archive
// holds more than maxBytes (`refused` says so). A stream that ends early or turns corrupt keeps what
// came out of it before. Given the load's `budget`, the file's block and each of the archive's are
// charged to it as they are made: a block it cannot hold refuses the archive, and the budget keeps
// the refusal, which it also keeps for an archive over maxBytes.
std::optional<FfxArchiveBuffer> readFfxArchive(const char* path, size_t maxBytes = kFfxMaxArchiveBytes,
                                               OpenError* error = nullptr, ReadError* refused = nullptr,
                                               DecodeBudget* budget = nullptr);
// The same for a file already in memory; a budget is charged for the archive's block alone.
std::optional<FfxArchiveBuffer> readFfxArchiveFromMemory(std::span<const uint8_t> file,
                                                         size_t maxBytes = kFfxMaxArchiveBytes,
                                                         ReadError* refused = nullptr,
                                                         DecodeBudget* budget = nullptr);

// Walks the tar headers from the start of the image while a whole header lies before its end. A header
// whose checksum text differs from the one computed over signed bytes ends the walk. Names compare
// exactly, with case and any directory part.
std::optional<TarMember> findTarMember(std::span<const uint8_t> image, const char* name);
// The same over an image of imageSize bytes of which only the first ones are `held`: the others
// count as zero and are not read, and the member's `data` is the part of it that is held.
std::optional<TarMember> findTarMember(std::span<const uint8_t> held, size_t imageSize, const char* name);
// The first member of each of several names, in one walk: found[n] for names[n], as findTarMember
// finds it.
void findTarMembers(std::span<const uint8_t> held, size_t imageSize, std::span<const char* const> names,
                    std::span<std::optional<TarMember>> found);
// The members the readers take, found together so that their data stay where they are.
struct FfxMembers {
  std::optional<TarMember> model;          // "model.ffm"
  std::optional<TarMember> animations[4];  // "1.ffa" to "4.ffa": the four animation groups in order
};
FfxMembers findFfxMembers(std::span<const uint8_t> image);
// The same in an archive read whole, whose zero tail is written only where a member reaches into it.
// None when a block the tail needs is more than `budget` (when given) holds.
FfxMembers findFfxMembers(const FfxArchiveBuffer& archive, DecodeBudget* budget = nullptr);
// The size field read as octal text (leading blanks and a sign allowed, as "%o" reads it).
uint32_t tarMemberSize(std::span<const uint8_t> header);
