/*
 * Turns each kind of failed open into an OpenFailure with readable detail text. Every setter goes
 * through setOpenError, which ignores a null target and keeps whatever failure was recorded first,
 * so later calls during the same open change nothing.
 */
#include "formats/read_error.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

void setOpenError(OpenError* out, OpenFailure failure, std::string detail) {
  if (!out || out->failure != OpenFailure::kNone) return;
  out->failure = failure;
  out->detail = std::move(detail);
}

void setCannotOpen(OpenError* out, int error) {
  // The detail is strerror's text for the given errno value.
  setOpenError(out, OpenFailure::kCannotOpen, std::strerror(error));
}

void setTooLarge(OpenError* out, uint64_t size, uint64_t limit) {
  setOpenError(out, OpenFailure::kTooLarge,
               std::to_string(size) + " bytes, larger than the " + std::to_string(limit) +
                   " bytes this format allows");
}

void setLoadTooLarge(OpenError* out, uint64_t held, uint64_t asked, uint64_t limit, LoadLimit which) {
  const std::string heldText = "its load held " + std::to_string(held) + " bytes";
  std::string text;
  if (which == LoadLimit::kArchive)
    text = "its archive reached " + std::to_string(asked) + " bytes, past the " + std::to_string(limit) +
           " bytes an archive may hold, when " + heldText;
  else
    text =
        heldText + " when a step asked for " +
        (asked == SIZE_MAX ? std::string("more than a count holds") : std::to_string(asked) + " bytes more") +
        ", past the " + std::to_string(limit) + " bytes its load may hold";
  setOpenError(out, OpenFailure::kTooLarge, text);
}

void setRejected(OpenError* out, const ReadError& error) {
  const char* reason = error.reason ? error.reason : "malformed file";
  // For example, the reason "bad header" at offset 16 reads "bad header at byte 16".
  setOpenError(out, OpenFailure::kRejected, std::string(reason) + " at byte " + std::to_string(error.offset));
}
