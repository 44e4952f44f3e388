#pragma once
// The fields that the VU0 macro and micro instructions share, and the field-wise store.

#include <cstdint>

#include "eemu/ee_state.h"

struct Vu0Fields {
  uint32_t word;
  uint8_t dest;  // bit f set: field f (0 x .. 3 w) is written; from word bits 24 x, 23 y, 22 z, 21 w
  uint8_t ft;    // bits 16-20, also it
  uint8_t fs;    // bits 11-15, also is
  uint8_t fd;    // bits 6-10, also id
  uint8_t bc;    // bits 0-1
};

constexpr Vu0Fields decodeVu0Fields(uint32_t w) {
  return {w,
          static_cast<uint8_t>(((w >> 24) & 1) | ((w >> 22) & 2) | ((w >> 20) & 4) | ((w >> 18) & 8)),
          static_cast<uint8_t>((w >> 16) & 31),
          static_cast<uint8_t>((w >> 11) & 31),
          static_cast<uint8_t>((w >> 6) & 31),
          static_cast<uint8_t>(w & 3)};
}

inline Vu0Vector& vf(uint32_t r) {
  return eeState.vu0.vf[r];
}

inline void setVf0() {
  eeState.vu0.vf[0] = {{0.0f, 0.0f, 0.0f, 1.0f}};
}

// Stores the dest fields of `result` into `target`. Results are computed from copies of the
// sources first, so a destination that is also a source changes nothing in the computation.
inline void storeFields(Vu0Vector& target, const Vu0Vector& result, uint8_t dest) {
  for (int i = 0; i < 4; ++i) {
    if (dest & (1 << i)) target.f[i] = result.f[i];
  }
}
