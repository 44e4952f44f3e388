#include "formats/ffx/ffx_archive.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/file_io.h"

FfxArchiveBuffer::FfxArchiveBuffer(Array<uint8_t>&& bytes, size_t read)
    : bytes_(std::move(bytes)),
      zeroed_(read),
      read_(read),
      size_((read / kFfxBufferStep + 1) * kFfxBufferStep) {}

bool FfxArchiveBuffer::reach(size_t end, DecodeBudget* budget) const {
  end = std::min(end, size_);
  if (end <= zeroed_) return true;
  if (end > bytes_.size()) {
    // Only a member whose data runs past the end of the archive gets here.
    if (budget && !budget->take(end, 1)) return false;
    Array<uint8_t> larger = Array<uint8_t>::uninitialised(static_cast<int32_t>(end));
    if (zeroed_) std::memcpy(larger.data(), bytes_.data(), zeroed_);
    if (budget) budget->giveBack(bytes_.size());
    bytes_ = std::move(larger);
  }
  std::memset(bytes_.data() + zeroed_, 0, end - zeroed_);
  zeroed_ = end;
  return true;
}

std::span<const uint8_t> FfxArchiveBuffer::image() const {
  reach(size_);
  return {bytes_.data(), size_};
}

std::optional<TarMember> FfxArchiveBuffer::find(const char* name) const {
  return findTarMember({bytes_.data(), zeroed_}, size_, name);
}

void FfxArchiveBuffer::find(std::span<const char* const> names,
                            std::span<std::optional<TarMember>> found) const {
  findTarMembers({bytes_.data(), zeroed_}, size_, names, found);
}

bool FfxArchiveBuffer::spans(std::span<std::optional<TarMember>> members, DecodeBudget* budget) const {
  size_t end = 0;
  for (const std::optional<TarMember>& m : members)
    if (m) end = std::max(end, m->start + m->length);
  if (!reach(end, budget)) return false;
  for (std::optional<TarMember>& m : members)
    if (m) m->data = {bytes_.data() + m->start, m->length};
  return true;
}

namespace {
constexpr const char* kOverLimit = "archive inflates to more than its limit";
constexpr const char* kNoMemory = "not enough memory for the archive";
constexpr size_t kSmallestOutput = size_t{64} << 10;
// No deflate stream inflates to more than this many times its own size.
constexpr size_t kMaxDeflateRatio = 1032;

bool isGzip(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

struct InflateEnd {
  void operator()(z_stream* s) const { inflateEnd(s); }
};
struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Gathers the inflated archive: the output block, the bytes produced so far and the cap.
//
// The first block is the size the trailer gives, the archive's own in a file of one gzip member.
// A block that fills doubles while it is small; one that would pass an eighth of the cap becomes
// the largest block at once, which holds the largest archive with its zero tail, so that the one
// copy growth then makes is of at most an eighth of the cap. A larger first block that fills is let
// go first, and the stream inflated again from its start into the largest block. A stream that runs
// to the cap thus never has more than the cap and an eighth of it allocated, and the pages it never
// writes cost nothing.
//
// Every block is charged to the load's budget, when given, as it is made, and given back once it
// is let go. An archive that ends in a block more than twice its size is copied into one of its
// own size, so that an archive of N bytes costs N and at most one block of growth.
class Inflated {
 public:
  // One byte more than the cap is room enough to see that a stream goes past it.
  Inflated(size_t maxBytes, size_t expected, DecodeBudget* budget)
      : limit_(std::min<size_t>(maxBytes, INT32_MAX - kFfxBufferStep) + 1), budget_(budget) {
    expected = std::max(expected, kSmallestOutput);
    make(expected < limit_ ? expected : largest());
  }
  ~Inflated() {
    if (budget_) budget_->giveBack(out_.size());
  }

  // False when the budget could not hold even the first block.
  bool made() const { return !out_.empty(); }
  uint8_t* next() { return out_.data() + produced_; }
  size_t room() const { return out_.size() - produced_; }
  void produced(size_t n) { produced_ += n; }
  bool full() const { return out_.size() >= limit_; }
  bool overLimit() const { return produced_ >= limit_; }

  enum class Growth { kGrown, kAgain, kOverBudget };
  // Twice the room so far, or the largest block; what was produced stays. A block above an eighth
  // of the cap is let go for the largest, and the stream is to be inflated again from its start
  // (kAgain). kOverBudget when the budget cannot hold the new block.
  Growth grow() {
    if (out_.size() > limit_ / 8) {
      if (budget_) budget_->giveBack(out_.size());
      out_.clear();
      produced_ = 0;
      return make(largest()) ? Growth::kAgain : Growth::kOverBudget;
    }
    Array<uint8_t> from = std::move(out_);
    const size_t wanted = from.size() * 2;
    if (!make(wanted <= limit_ / 8 ? wanted : largest())) {
      out_ = std::move(from);
      return Growth::kOverBudget;
    }
    if (produced_) std::memcpy(out_.data(), from.data(), produced_);
    if (budget_) budget_->giveBack(from.size());
    return Growth::kGrown;
  }
  // The stream passes the cap: the budget keeps why.
  void refuseOverLimit(size_t maxBytes) {
    if (budget_) budget_->refuse(produced_, maxBytes, LoadLimit::kArchive);
  }
  FfxArchiveBuffer finish() {
    const size_t fitted = std::max(produced_, kSmallestOutput);
    if (out_.size() / 2 > fitted && (!budget_ || budget_->take(fitted, 1))) {
      Array<uint8_t> own = Array<uint8_t>::uninitialised(static_cast<int32_t>(fitted));
      if (produced_) std::memcpy(own.data(), out_.data(), produced_);
      if (budget_) budget_->giveBack(out_.size());
      out_ = std::move(own);
    }
    // The block goes to the archive, and stays charged with it.
    budget_ = nullptr;
    return FfxArchiveBuffer(std::move(out_), produced_);
  }

 private:
  // The block that holds an archive of the cap's size and its zero tail: the cap rounded down to
  // whole MiB, plus one MiB.
  size_t largest() const { return ((limit_ - 1) / kFfxBufferStep + 1) * kFfxBufferStep; }
  // A block of `bytes` as the output, charged first; false, with no block, when the budget cannot
  // hold it.
  bool make(size_t bytes) {
    if (budget_ && !budget_->take(bytes, 1)) return false;
    out_ = Array<uint8_t>::uninitialised(static_cast<int32_t>(bytes));
    return true;
  }

  size_t limit_;
  DecodeBudget* budget_;
  Array<uint8_t> out_;
  size_t produced_ = 0;
};

// kAgain: the output was let go for a larger block, and the archive is to be inflated again from
// its first member.
enum class Member { kWhole, kBroken, kOverLimit, kOverBudget, kAgain, kNoMemory };

// Makes room for more output once a member has filled what it had: nothing when there is, otherwise
// why the member stops.
std::optional<Member> noMoreRoom(Inflated& out) {
  if (out.full()) return Member::kOverLimit;
  switch (out.grow()) {
    case Inflated::Growth::kGrown:
      return std::nullopt;
    case Inflated::Growth::kAgain:
      return Member::kAgain;
    case Inflated::Growth::kOverBudget:
      break;
  }
  return Member::kOverBudget;
}

// Inflates one gzip member with zlib's streaming inflate, which keeps what came out of a stream
// that ends early or turns corrupt. `used` is the member's length in the input when it is whole.
Member inflateWithZlib(std::span<const uint8_t> input, Inflated& out, size_t* used) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return Member::kNoMemory;
  std::unique_ptr<z_stream, InflateEnd> end(&stream);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT_MAX));
  for (;;) {
    if (out.room() == 0)
      if (std::optional<Member> stop = noMoreRoom(out)) return *stop;
    stream.next_out = out.next();
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out.room(), UINT_MAX));
    size_t before = stream.avail_out;
    int rc = inflate(&stream, Z_NO_FLUSH);
    out.produced(before - stream.avail_out);
    if (out.overLimit()) return Member::kOverLimit;
    if (rc == Z_STREAM_END) {
      *used = input.size() - stream.avail_in;
      return Member::kWhole;
    }
    if (rc != Z_OK) return Member::kBroken;
  }
}

// Inflates one gzip member whole with libdeflate into the room left, growing it while the member
// needs more. A member libdeflate cannot take whole is inflated again with zlib, so that every
// stream gives what it gave before.
Member inflateMember(libdeflate_decompressor* decompressor, std::span<const uint8_t> input, Inflated& out,
                     size_t* used) {
  // zlib checks a header checksum that libdeflate passes over.
  constexpr uint8_t kHeaderCrc = 0x02;
  if (!decompressor || input.size() < 4 || (input[3] & kHeaderCrc)) return inflateWithZlib(input, out, used);
  for (;;) {
    size_t produced = 0;
    libdeflate_result rc = libdeflate_gzip_decompress_ex(decompressor, input.data(), input.size(), out.next(),
                                                         out.room(), used, &produced);
    if (rc == LIBDEFLATE_SUCCESS) {
      out.produced(produced);
      return out.overLimit() ? Member::kOverLimit : Member::kWhole;
    }
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) return inflateWithZlib(input, out, used);
    if (std::optional<Member> stop = noMoreRoom(out)) return *stop;
  }
}

// The gzip trailer's length field: the size of the last member, modulo 2^32.
size_t trailerLength(std::span<const uint8_t> file) {
  if (file.size() < 18) return 0;
  uint32_t length;
  std::memcpy(&length, file.data() + file.size() - 4, 4);
  return length;
}

std::optional<FfxArchiveBuffer> inflateArchive(std::span<const uint8_t> file, size_t maxBytes,
                                               ReadError* refused, DecodeBudget* budget) {
  // The trailer sizes the output. One that asks for more than the stream could give is damaged, and
  // one that asks for more than the cap would be refused whatever it held: the output then starts
  // at a few times the stream's size and grows as it fills.
  size_t possible = file.size() > SIZE_MAX / kMaxDeflateRatio ? SIZE_MAX : file.size() * kMaxDeflateRatio;
  size_t expected = trailerLength(file);
  if (expected > possible || expected > maxBytes) expected = 4 * file.size();
  Inflated out(maxBytes, expected, budget);
  if (!out.made()) {
    refuse(refused, kOverBudget, 0);
    return std::nullopt;
  }
  std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(libdeflate_alloc_decompressor());
  size_t at = 0;
  // Member after member; anything after a member that is not another one is ignored.
  while (isGzip(file.subspan(at))) {
    size_t used = 0;
    Member member = inflateMember(decompressor.get(), file.subspan(at), out, &used);
    if (member == Member::kAgain) {
      at = 0;
      continue;
    }
    if (member == Member::kOverLimit) out.refuseOverLimit(maxBytes);
    if (member == Member::kOverLimit || member == Member::kOverBudget) {
      refuse(refused, member == Member::kOverLimit ? kOverLimit : kOverBudget, 0);
      return std::nullopt;
    }
    if (member == Member::kNoMemory) {
      refuse(refused, kNoMemory, 0);
      return std::nullopt;
    }
    if (member == Member::kBroken || used == 0) break;
    at += used;
  }
  return out.finish();
}

// The bytes of a plain archive, which must not hold more than the cap.
std::optional<FfxArchiveBuffer> plainArchive(Array<uint8_t>&& bytes, size_t read, size_t maxBytes,
                                             ReadError* refused, DecodeBudget* budget) {
  if (read > maxBytes) {
    if (budget) budget->refuse(read, maxBytes, LoadLimit::kArchive);
    refuse(refused, kOverLimit, maxBytes);
    return std::nullopt;
  }
  return FfxArchiveBuffer(std::move(bytes), read);
}
}  // namespace

std::optional<FfxArchiveBuffer> readFfxArchive(const char* path, size_t maxBytes, OpenError* error,
                                               ReadError* refused, DecodeBudget* budget) {
  size_t fileLimit = maxBytes > SIZE_MAX - kFfxBufferStep ? SIZE_MAX : maxBytes + kFfxBufferStep;
  // A read error ends the read; what was read before it is searched.
  size_t read = 0;
  std::optional<Array<uint8_t>> file =
      readWholeFile(path, std::min(fileLimit, kFfxMaxFileBytes), error, &read, budget);
  if (!file) return std::nullopt;
  std::span<const uint8_t> bytes(file->data(), read);
  if (!isGzip(bytes)) return plainArchive(std::move(*file), read, maxBytes, refused, budget);
  std::optional<FfxArchiveBuffer> archive = inflateArchive(bytes, maxBytes, refused, budget);
  // The compressed file goes once it is inflated.
  const size_t fileBlock = file->size();
  file.reset();
  if (budget) budget->giveBack(fileBlock);
  return archive;
}

std::optional<FfxArchiveBuffer> readFfxArchiveFromMemory(std::span<const uint8_t> file, size_t maxBytes,
                                                         ReadError* refused, DecodeBudget* budget) {
  if (isGzip(file)) return inflateArchive(file, maxBytes, refused, budget);
  if (file.size() > maxBytes || file.size() > INT32_MAX) {
    if (budget) budget->refuse(file.size(), maxBytes, LoadLimit::kArchive);
    refuse(refused, kOverLimit, maxBytes);
    return std::nullopt;
  }
  if (budget && !budget->take(file.size(), 1)) {
    refuse(refused, kOverLimit, maxBytes);
    return std::nullopt;
  }
  Array<uint8_t> bytes = Array<uint8_t>::uninitialised(static_cast<int32_t>(file.size()));
  if (!file.empty()) std::memcpy(bytes.data(), file.data(), file.size());
  return plainArchive(std::move(bytes), file.size(), maxBytes, refused, budget);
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
  return findTarMember(image, image.size(), name);
}

std::optional<TarMember> findTarMember(std::span<const uint8_t> held, size_t imageSize, const char* name) {
  std::optional<TarMember> found;
  findTarMembers(held, imageSize, {&name, 1}, {&found, 1});
  return found;
}

void findTarMembers(std::span<const uint8_t> held, size_t imageSize, std::span<const char* const> names,
                    std::span<std::optional<TarMember>> found) {
  size_t left = 0;
  for (size_t n = 0; n < names.size(); ++n) {
    found[n].reset();
    if (std::strlen(names[n]) < 100) ++left;
  }
  size_t offset = 0;
  while (left > 0 && offset < imageSize && imageSize - offset > 512) {
    // A header that reaches past what is held is read with zeros there.
    uint8_t header[512] = {};
    if (offset < held.size())
      std::memcpy(header, held.data() + offset, std::min<size_t>(512, held.size() - offset));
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
      if (stored != (i < length ? expected[i] : 0)) return;
    }
    uint32_t size = tarMemberSize(header);
    for (size_t n = 0; n < names.size(); ++n) {
      const size_t nameLength = std::strlen(names[n]);
      if (found[n] || nameLength >= 100 || std::memcmp(header, names[n], nameLength) != 0 ||
          header[nameLength])
        continue;
      TarMember member{offset, size, offset + 512, std::min<size_t>(size, imageSize - (offset + 512)), {}};
      if (member.start < held.size())
        member.data = held.subspan(member.start, std::min(member.length, held.size() - member.start));
      found[n] = member;
      --left;
    }
    uint64_t blocks = (static_cast<uint64_t>(size) + 511) / 512;
    uint64_t next = offset + 512 + blocks * 512;
    if (next >= imageSize) break;
    offset = static_cast<size_t>(next);
  }
}

namespace {
constexpr const char* kFfxMemberNames[5] = {"model.ffm", "1.ffa", "2.ffa", "3.ffa", "4.ffa"};

FfxMembers membersOf(std::optional<TarMember> (&found)[5]) {
  FfxMembers members;
  members.model = found[0];
  for (int n = 0; n < 4; ++n) members.animations[n] = found[n + 1];
  return members;
}
}  // namespace

FfxMembers findFfxMembers(std::span<const uint8_t> image) {
  std::optional<TarMember> found[5];
  findTarMembers(image, image.size(), kFfxMemberNames, found);
  return membersOf(found);
}

FfxMembers findFfxMembers(const FfxArchiveBuffer& archive, DecodeBudget* budget) {
  std::optional<TarMember> found[5];
  archive.find(kFfxMemberNames, found);
  if (!archive.spans(found, budget)) return {};
  return membersOf(found);
}
