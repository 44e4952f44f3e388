#pragma once
// Whole-file reads for the readers: each file is read once, into a block that is not cleared first,
// and a file larger than the reader's limit is refused before anything is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "formats/array.h"
#include "formats/byte_reader.h"
#include "formats/read_error.h"

// The limit of the readers of files that the console held whole in its 32 MiB of main memory (the
// Kingdom Hearts, Kingdom Hearts 2 and Final Fantasy XII models and motions): no real one is larger.
constexpr size_t kMaxGameFileSize = size_t{32} << 20;

// An open file that closes itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Opens a file for reading without ever waiting on it: a pipe, socket or device named like a
// model would hold the program until something wrote to it, so anything but a regular file is
// refused (kCannotOpen: "not a regular file", or the system's reason). `size` receives its size.
FileDescriptor openRegularFile(const char* path, OpenError* error = nullptr, uint64_t* size = nullptr);
// No handler takes the path: kNoHandler, or kCannotOpen when the file does not even open (or is
// not a regular file).
void setUnhandled(const char* path, OpenError* error);
// The file's first `count` bytes: false when it does not open, is not a regular file or is shorter.
bool readFileStart(const char* path, uint8_t* out, size_t count);

// The bytes of the file, in a block aligned as new[] aligns (16 bytes). No value when the file does
// not open or read (kCannotOpen with the system's reason in `error`) or is larger than maxSize
// (kTooLarge, refused before reading). With `partial`, a read that fails part way keeps the block:
// `*partial` is then the number of bytes read before it, and the whole size otherwise. A `budget` is
// charged the block; one that cannot hold it gives no value (kTooLarge).
std::optional<Array<uint8_t>> readWholeFile(const char* path, size_t maxSize, OpenError* error = nullptr,
                                            size_t* partial = nullptr, DecodeBudget* budget = nullptr);

// Reads the file through a fixed block at a time, keeping nothing: the bytes read, no more than
// its size when opened; 0 when it does not open, is not a regular file or is larger than maxSize
// (refused before reading).
size_t readAndDiscard(const char* path, size_t maxSize);

// A failed load: kTooLarge with the budget's figures when the budget refused it, otherwise kRejected
// with the reader's reason.
void setLoadFailure(OpenError* error, const ReadError& refused, const DecodeBudget& budget);

// What a reader makes of a whole file read for it: `read`(bytes, refusal) gives a Scene or null,
// charging `budget` for what it allocates. No Scene when the file does not open or is larger than
// kMaxGameFileSize (`error` says which), or when the reader refuses it (kRejected with its reason,
// or kTooLarge when the budget did).
template <class Read>
auto loadWholeFile(const char* path, OpenError* error, DecodeBudget& budget, Read&& read)
    -> decltype(read(std::declval<Array<uint8_t>&>(), static_cast<ReadError*>(nullptr))) {
  std::optional<Array<uint8_t>> file = readWholeFile(path, kMaxGameFileSize, error, nullptr, &budget);
  if (!file) return nullptr;
  ReadError refused;
  auto scene = read(*file, &refused);
  if (!scene) setLoadFailure(error, refused, budget);
  return scene;
}
