#include "formats/file_io.h"

#include <cstdio>
#include <memory>

std::optional<std::vector<uint8_t>> readWholeFile(const char* path, size_t maxSize) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  if (!f) return std::nullopt;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return std::nullopt;
  long end = std::ftell(f.get());
  if (end < 0 || static_cast<unsigned long>(end) > maxSize) return std::nullopt;
  std::rewind(f.get());
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return std::nullopt;
  return bytes;
}
