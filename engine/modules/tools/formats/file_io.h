#pragma once
// Whole-file reads for the readers. Files larger than the limit are refused rather than allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

constexpr size_t kMaxGameFileSize = size_t{512} << 20;

std::optional<std::vector<uint8_t>> readWholeFile(const char* path, size_t maxSize = kMaxGameFileSize);
