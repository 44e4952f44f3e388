/*
 * Formats the Where label and the failing value, printing the inclusive upper bound count - 1,
 * then aborts so the fuzzer records the input.
 */
#include "check/skin_check.h"

#include <cstdio>
#include <cstdlib>

namespace scenecheck {

void fail(const char* what, int64_t value, int64_t count, const Where& where) {
  char place[160];
  // Labels longer than 159 characters are truncated, and numbers the format does not use are
  // ignored.
  std::snprintf(place, sizeof place, where.format, where.a, where.b, where.c, where.d);
  std::fprintf(stderr, "Scene check: %s %lld is outside 0 to %lld, in %s\n", what,
               static_cast<long long>(value), static_cast<long long>(count) - 1, place);
  std::abort();
}

}  // namespace scenecheck
