#include "formats/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {
// Reads until `count` bytes are in, the file ends or a read fails (`*failure` is then errno):
// the count read.
size_t readFully(int fd, uint8_t* out, size_t count, int* failure) {
  size_t done = 0;
  *failure = 0;
  while (done < count) {
    ssize_t n = ::read(fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *failure = errno;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}
}  // namespace

FileDescriptor openRegularFile(const char* path, OpenError* error, uint64_t* size) {
  // O_NONBLOCK lets the open of a pipe return at once; reads of a regular file do not heed it.
  FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) {
    setCannotOpen(error, errno);
    return file;
  }
  struct stat status;
  if (::fstat(file.get(), &status) != 0) {
    setCannotOpen(error, errno);
    return FileDescriptor();
  }
  if (S_ISDIR(status.st_mode)) {
    setCannotOpen(error, EISDIR);
    return FileDescriptor();
  }
  if (!S_ISREG(status.st_mode)) {
    setOpenError(error, OpenFailure::kCannotOpen, "not a regular file");
    return FileDescriptor();
  }
  if (size) *size = static_cast<uint64_t>(status.st_size < 0 ? 0 : status.st_size);
  return file;
}

void setUnhandled(const char* path, OpenError* error) {
  // A file that does not open says why; openRegularFile fills that in itself.
  if (openRegularFile(path, error)) setOpenError(error, OpenFailure::kNoHandler);
}

bool readFileStart(const char* path, uint8_t* out, size_t count) {
  FileDescriptor file = openRegularFile(path);
  int failure = 0;
  return file && readFully(file.get(), out, count, &failure) == count;
}

std::optional<Array<uint8_t>> readWholeFile(const char* path, size_t maxSize, OpenError* error,
                                            size_t* partial, DecodeBudget* budget) {
  uint64_t size = 0;
  FileDescriptor file = openRegularFile(path, error, &size);
  if (!file) return std::nullopt;
  if (size > maxSize || size > INT32_MAX) {
    setTooLarge(error, size, maxSize);
    return std::nullopt;
  }
  Array<uint8_t> bytes = Array<uint8_t>::uninitialised(static_cast<int32_t>(size));
  int failure = 0;
  size_t done = readFully(file.get(), bytes.data(), bytes.size(), &failure);
  if (partial) {
    *partial = done;
  } else if (done != bytes.size()) {
    // Without a failure the file shrank while it was read: it holds not what was measured.
    setCannotOpen(error, failure ? failure : EIO);
    return std::nullopt;
  }
  if (budget && !budget->take(bytes.size(), 1)) {
    setLoadFailure(error, {}, *budget);
    return std::nullopt;
  }
  return bytes;
}

size_t readAndDiscard(const char* path, size_t maxSize) {
  uint64_t size = 0;
  FileDescriptor file = openRegularFile(path, nullptr, &size);
  if (!file || size > maxSize) return 0;
  uint8_t block[16384];
  size_t done = 0;
  int failure = 0;
  // No more than the size measured: a file that grows while it is read would keep the read going.
  while (done < size) {
    const size_t n = readFully(file.get(), block, std::min<uint64_t>(sizeof block, size - done), &failure);
    done += n;
    if (n == 0) break;
  }
  return done;
}

void setLoadFailure(OpenError* error, const ReadError& refused, const DecodeBudget& budget) {
  if (!budget.refused()) {
    setRejected(error, refused);
    return;
  }
  const DecodeBudget::Refusal& r = budget.refusal();
  setLoadTooLarge(error, r.held, r.asked, r.limit, r.which);
}
