#pragma once
// What both editions' Scene checks share: the abort that makes a fuzzer report its input, and the
// skinning streams of one mesh, whose records have the same fields in both editions.
#include <cstdint>

#include "formats/array.h"

namespace scenecheck {

// Where a record is: a printf format of up to four %d and its numbers, formatted only on failure.
struct Where {
  const char* format;
  int32_t a = 0, b = 0, c = 0, d = 0;
};

// Prints what is out of range and where, then aborts.
[[noreturn]] void fail(const char* what, int64_t value, int64_t count, const Where& where);

inline void inRange(int64_t index, int64_t count, const char* what, const Where& where) {
  if (index < 0 || index >= count) fail(what, index, count, where);
}

// The singles and the influence groups each give one skinned value of their own; a group sums
// `count` terms from `first`; every record names a bone of the skeleton.
template <class Single, class Group, class Term>
void checkSkinStreams(const Array<Single>& singles, const Array<Group>& groups, const Array<Term>& terms,
                      int32_t boneCount, const Where& where) {
  const int64_t skinned = int64_t{singles.count()} + groups.count();
  for (const Single& s : singles) {
    inRange(s.vertex, skinned, "single's vertex", where);
    inRange(s.bone, boneCount, "single's bone", where);
  }
  for (const Group& g : groups) {
    inRange(g.vertex, skinned, "group's vertex", where);
    if (g.count < 0) fail("group's term count", g.count, terms.count(), where);
    if (g.count == 0) continue;
    inRange(g.first, terms.count(), "group's first term", where);
    inRange(int64_t{g.first} + g.count - 1, terms.count(), "group's last term", where);
    for (int32_t k = 0; k < g.count; ++k) inRange(terms[g.first + k].bone, boneCount, "term's bone", where);
  }
}

}  // namespace scenecheck
