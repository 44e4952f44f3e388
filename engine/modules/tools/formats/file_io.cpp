#include "formats/file_io.h"

#include <cerrno>
#include <cstdio>
#include <memory>

std::optional<std::vector<uint8_t>> readWholeFile(const char* path, size_t maxSize, OpenError* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  auto cannotOpen = [&] {
    setCannotOpen(error, errno);
    return std::nullopt;
  };
  if (!f) return cannotOpen();
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return cannotOpen();
  long end = std::ftell(f.get());
  if (end < 0) return cannotOpen();
  if (static_cast<unsigned long>(end) > maxSize) {
    setTooLarge(error, static_cast<uint64_t>(end), maxSize);
    return std::nullopt;
  }
  std::rewind(f.get());
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  errno = EIO;  // a short read without a system error (the file shrank) is still a failed read
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return cannotOpen();
  return bytes;
}
