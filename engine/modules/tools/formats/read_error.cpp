#include "formats/read_error.h"

#include <cerrno>
#include <cstring>


void setOpenError(OpenError* out, OpenFailure failure, std::string detail) {
  if (!out || out->failure != OpenFailure::kNone) return;
  out->failure = failure;
  out->detail = std::move(detail);
}

void setCannotOpen(OpenError* out, int error) {
  setOpenError(out, OpenFailure::kCannotOpen, std::strerror(error));
}

void setTooLarge(OpenError* out, uint64_t size, uint64_t limit) {
  setOpenError(out, OpenFailure::kTooLarge,
               std::to_string(size) + " bytes, larger than the " + std::to_string(limit) +
                   " bytes this format allows");
}

void setRejected(OpenError* out, const ReadError& error) {
  const char* reason = error.reason ? error.reason : "malformed file";
  setOpenError(out, OpenFailure::kRejected, std::string(reason) + " at byte " + std::to_string(error.offset));
}
