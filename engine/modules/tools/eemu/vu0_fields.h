#pragma once
// The fields that the VU0 macro and micro instructions share, and the field-wise store.

#include <cstdint>
#include <cstring>

#include "eemu/ee_state.h"

struct Vu0Fields {
  uint32_t word;
  // Bits 21-24 as they stand: 8 x, 4 y, 2 z, 1 w.
  constexpr uint32_t dest() const { return (word >> 21) & 15; }
  constexpr uint32_t ft() const { return (word >> 16) & 31; }  // also it
  constexpr uint32_t fs() const { return (word >> 11) & 31; }  // also is
  constexpr uint32_t fd() const { return (word >> 6) & 31; }   // also id
  constexpr uint32_t bc() const { return word & 3; }
};

inline Vu0Vector& vf(uint32_t r) {
  return eeState.vu0.vf[r];
}

inline void setVf0() {
  eeState.vu0.vf[0] = {{0.0f, 0.0f, 0.0f, 1.0f}};
}

// Whether dest names field f (0 x .. 3 w).
constexpr bool writesField(uint32_t dest, int f) {
  return (dest >> (3 - f)) & 1;
}

// For each dest value, all ones in the fields it writes.
struct Vu0FieldMasks {
  alignas(16) uint32_t m[16][4];
};
constexpr Vu0FieldMasks makeVu0FieldMasks() {
  Vu0FieldMasks t{};
  for (uint32_t d = 0; d < 16; ++d) {
    for (int f = 0; f < 4; ++f) t.m[d][f] = writesField(d, f) ? ~0u : 0u;
  }
  return t;
}
inline constexpr Vu0FieldMasks kVu0FieldMasks = makeVu0FieldMasks();

// Stores the dest fields of `result` into `target`. Results are computed from copies of the
// sources first, so a destination that is also a source changes nothing in the computation.
// The fields are blended as bit patterns, four at a time.
inline void storeFields(Vu0Vector& target, const Vu0Vector& result, uint32_t dest) {
  uint32_t t[4];
  uint32_t r[4];
  std::memcpy(t, target.f, 16);
  std::memcpy(r, result.f, 16);
  const uint32_t* m = kVu0FieldMasks.m[dest];
  for (int i = 0; i < 4; ++i) t[i] = (t[i] & ~m[i]) | (r[i] & m[i]);
  std::memcpy(target.f, t, 16);
}
