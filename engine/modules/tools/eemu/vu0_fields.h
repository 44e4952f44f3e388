#pragma once
// The fields that the VU0 macro and micro instructions share, and the field-wise store.

#include <cstdint>

#include "eemu/ee_state.h"

struct Vu0Fields {
  uint32_t word;
  // Bit f set: field f (0 x .. 3 w) is written; from word bits 24 x, 23 y, 22 z, 21 w.
  constexpr uint32_t dest() const {
    return ((word >> 24) & 1) | ((word >> 22) & 2) | ((word >> 20) & 4) | ((word >> 18) & 8);
  }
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

// Stores the dest fields of `result` into `target`. Results are computed from copies of the
// sources first, so a destination that is also a source changes nothing in the computation.
inline void storeFields(Vu0Vector& target, const Vu0Vector& result, uint32_t dest) {
  for (int i = 0; i < 4; ++i) {
    if (dest & (1 << i)) target.f[i] = result.f[i];
  }
}
