#pragma once
// Why a file gave no Scene. A reader that refuses a file fills one ReadError (the first reason and
// the byte offset it is about); the registry turns every failed open into an OpenError that the
// application can show.

#include <cstddef>
#include <cstdint>
#include <string>

struct ReadError {
  const char* reason = nullptr;  // static text; null while nothing was refused
  size_t offset = 0;             // in the file, or in the inflated archive for ".FFB"
  explicit operator bool() const { return reason != nullptr; }
};

// Records a refusal unless one is already there (the first reason is the one that matters).
// Always returns false, so that a check can end with `return refuse(...)`.
inline bool refuse(ReadError* error, const char* reason, size_t offset) {
  if (error && !error->reason) *error = {reason, offset};
  return false;
}

enum class OpenFailure : int32_t { kNone, kNoHandler, kNotAModel, kCannotOpen, kTooLarge, kRejected };

// kNoHandler and kNotAModel carry no detail; kCannotOpen the system's reason; kTooLarge the file's
// size and the reader's limit, or what its load needed, the load's limit and the bytes read it came
// from; kRejected the reader's reason and its byte offset.
struct OpenError {
  OpenFailure failure = OpenFailure::kNone;
  std::string detail;
};

// Fills `out` (when given) unless it already says why.
void setOpenError(OpenError* out, OpenFailure failure, std::string detail = {});
// A file that did not open: the reason is errno's text.
void setCannotOpen(OpenError* out, int error);
void setTooLarge(OpenError* out, uint64_t size, uint64_t limit);
// A load that would have held `needed` bytes (SIZE_MAX: more than a count holds) where the `limit`
// derived from the `read` bytes of its files allows less.
void setLoadTooLarge(OpenError* out, uint64_t needed, uint64_t limit, uint64_t read);
// kRejected with "<reason> at byte <offset>"; a refusal without a reason says the file is malformed.
void setRejected(OpenError* out, const ReadError& error);
