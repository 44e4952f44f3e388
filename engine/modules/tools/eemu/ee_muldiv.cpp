// Multiply, divide and the HI/LO moves on the lower halves of hi and lo.

#include <cstdint>

#include "eemu/ee_ops.h"

namespace ee_ops {

void MFHI(EeFields f) {
  rd(f) = eeState.hi.lower;
}
void MTHI(EeFields f) {
  eeState.hi.lower = rs(f);
}
void MFLO(EeFields f) {
  rd(f) = eeState.lo.lower;
}
void MTLO(EeFields f) {
  eeState.lo.lower = rs(f);
}

void MULT(EeFields f) {
  int64_t p = static_cast<int64_t>(static_cast<int32_t>(word32(rs(f)))) * static_cast<int32_t>(word32(rt(f)));
  uint64_t lo = signExtend32(static_cast<uint32_t>(p));
  eeState.lo.lower = lo;
  eeState.hi.lower = signExtend32(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32));
  rd(f) = lo;
}

// Division by zero completes as the R5900 does it: the quotient is -1 for a dividend >= 0
// (all ones for DIVU) and 1 for a negative one, and the remainder is the dividend. The most
// negative dividend over -1 gives itself with remainder 0 instead of overflowing on the host.
void DIV(EeFields f) {
  int32_t n = static_cast<int32_t>(word32(rs(f)));
  int32_t d = static_cast<int32_t>(word32(rt(f)));
  int32_t q;
  int32_t r;
  if (d == 0) {
    q = n >= 0 ? -1 : 1;
    r = n;
  } else if (n == INT32_MIN && d == -1) {
    q = n;
    r = 0;
  } else {
    q = n / d;
    r = n % d;
  }
  eeState.lo.lower = signExtend32(static_cast<uint32_t>(q));
  eeState.hi.lower = signExtend32(static_cast<uint32_t>(r));
}

void DIVU(EeFields f) {
  uint32_t n = word32(rs(f));
  uint32_t d = word32(rt(f));
  uint32_t q = d == 0 ? 0xffffffffu : n / d;
  uint32_t r = d == 0 ? n : n % d;
  eeState.lo.lower = signExtend32(q);
  eeState.hi.lower = signExtend32(r);
}

}  // namespace ee_ops
