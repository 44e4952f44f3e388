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
// size and the reader's limit, or what its load held, what the step that passed a limit asked for
// and that limit; kRejected the reader's reason and its byte offset.
struct OpenError {
  OpenFailure failure = OpenFailure::kNone;
  std::string detail;
};

// Fills `out` (when given) unless it already says why.
void setOpenError(OpenError* out, OpenFailure failure, std::string detail = {});
// A file that did not open: the reason is errno's text.
void setCannotOpen(OpenError* out, int error);
void setTooLarge(OpenError* out, uint64_t size, uint64_t limit);
// The limit a load passed: what the whole load may hold, or what an archive it inflates may.
enum class LoadLimit : int32_t { kLoad, kArchive };
// A load that held `held` bytes when a step asked for `asked` more (SIZE_MAX: more than a count
// holds), past the load's `limit`; for kArchive, when its archive reached `asked` bytes, past the
// archive's `limit`.
void setLoadTooLarge(OpenError* out, uint64_t held, uint64_t asked, uint64_t limit, LoadLimit which);
// kRejected with "<reason> at byte <offset>"; a refusal without a reason says the file is malformed.
void setRejected(OpenError* out, const ReadError& error);
