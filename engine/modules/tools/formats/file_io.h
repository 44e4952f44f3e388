#pragma once
// Whole-file reads for the readers. Files larger than the limit are refused rather than allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/read_error.h"

constexpr size_t kMaxGameFileSize = size_t{512} << 20;

// No value when the file does not open or is larger than maxSize; `error`, when given, says which.
std::optional<std::vector<uint8_t>> readWholeFile(const char* path, size_t maxSize = kMaxGameFileSize,
                                                  OpenError* error = nullptr);
