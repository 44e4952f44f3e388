#include "formats/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};
}  // namespace

std::optional<Array<uint8_t>> readWholeFile(const char* path, size_t maxSize, OpenError* error,
                                            size_t* partial) {
  auto cannotOpen = [&](int why) {
    setCannotOpen(error, why);
    return std::nullopt;
  };
  // Without O_NONBLOCK a pipe named like a model would hold the program until something wrote
  // to it; reads of a regular file do not heed the flag.
  FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return cannotOpen(errno);
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return cannotOpen(errno);
  if (S_ISDIR(status.st_mode)) return cannotOpen(EISDIR);
  // A pipe, socket or device has no size to check against the limit.
  if (!S_ISREG(status.st_mode)) {
    setOpenError(error, OpenFailure::kCannotOpen, "not a regular file");
    return std::nullopt;
  }
  const auto size = static_cast<uint64_t>(status.st_size < 0 ? 0 : status.st_size);
  if (size > maxSize || size > INT32_MAX) {
    setTooLarge(error, size, maxSize);
    return std::nullopt;
  }
  Array<uint8_t> bytes = Array<uint8_t>::uninitialised(static_cast<int32_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (partial) break;
      // n == 0: the file shrank while it was read, so what it holds is not what was measured.
      return cannotOpen(n < 0 ? errno : EIO);
    }
    done += static_cast<size_t>(n);
  }
  if (partial) *partial = done;
  return bytes;
}
