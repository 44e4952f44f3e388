// Loads and stores through the typed accessors, the unaligned word and doubleword forms, the
// quadword forms on the 16-byte block, and the COP1 and VU0 register loads and stores.

#include "eemu/ee_memory.h"
#include "eemu/ee_ops.h"

namespace ee_ops {

namespace {

// The low word of rs plus the sign-extended offset, wrapping at 32 bits: rs 0x00100010 with offset
// 0xfff0 (-16) gives 0x00100000.
uint32_t effectiveAddress(EeFields f) {
  return word32(rs(f)) + static_cast<uint32_t>(f.simm());
}
// The value with the k lowest bits set, for k up to 64.
uint64_t mask(uint32_t k) {
  // The k >= 64 branch is needed because shifting a 64-bit 1 by 64 is undefined in C++; LDR with n
  // = 0 and SDL with n = 56 reach k = 64.
  return k >= 64 ? ~0ull : (1ull << k) - 1;
}
// Two word fetches with the lower word at address, so each half goes through fetchWord's own fast
// path and special addresses.
uint64_t fetchDoubleWord(uint32_t address) {
  uint64_t low = fetchWord(address);
  uint64_t high = fetchWord(address + 4);
  return low | (high << 32);
}

}  // namespace

void LB(EeFields f) {
  rt(f) = static_cast<uint64_t>(static_cast<int8_t>(fetchByte(effectiveAddress(f))));
}
void LH(EeFields f) {
  rt(f) = static_cast<uint64_t>(static_cast<int16_t>(fetchHalfWord(effectiveAddress(f))));
}
void LW(EeFields f) {
  rt(f) = signExtend32(fetchWord(effectiveAddress(f)));
}
void LBU(EeFields f) {
  rt(f) = fetchByte(effectiveAddress(f));
}
void LHU(EeFields f) {
  rt(f) = fetchHalfWord(effectiveAddress(f));
}
void LWU(EeFields f) {
  rt(f) = fetchWord(effectiveAddress(f));
}
void LD(EeFields f) {
  rt(f) = fetchDoubleWord(effectiveAddress(f));
}
void LQ(EeFields f) {
  // Clears the low four address bits and fills all 128 bits of the register, so it goes to
  // eeState.gpr directly rather than through rt, which reaches only the lower half.
  fetchQWord(effectiveAddress(f) & ~15u, &eeState.gpr[f.rt()]);
}

void SB(EeFields f) {
  writeByte(effectiveAddress(f), word32(rt(f)));
}
void SH(EeFields f) {
  writeHalfWord(effectiveAddress(f), word32(rt(f)));
}
void SW(EeFields f) {
  writeWord(effectiveAddress(f), word32(rt(f)));
}
void SD(EeFields f) {
  writeLongInt(effectiveAddress(f), rt(f));
}
void SQ(EeFields f) {
  writeQWord(effectiveAddress(f) & ~15u, &eeState.gpr[f.rt()]);
}

void LWL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint64_t w = fetchWord(ea & ~3u);
  // n is the bit offset of the addressed byte in its word. Example with ea & 3 == 1: n = 8, the
  // memory word moves up 16 bits so its bytes 0-1 land in bits 16-31, and mask(16) keeps rt's low
  // 16 bits.
  rt(f) = signExtend32(static_cast<uint32_t>((w << (24 - n)) | (word32(rt(f)) & mask(24 - n))));
}

void LWR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint64_t w = fetchWord(ea & ~3u);
  // Example with ea & 3 == 2: n = 16, memory bytes 2-3 land in bits 0-15 and rt's bits 16-31 stay;
  // with n = 0, ~mask(32) has no bits below 32, so the whole word is replaced.
  rt(f) = signExtend32(static_cast<uint32_t>((w >> n) | (word32(rt(f)) & ~mask(32 - n))));
}

void SWL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint32_t aligned = ea & ~3u;
  uint64_t w = fetchWord(aligned);
  writeWord(aligned, static_cast<uint32_t>((w & ~mask(n + 8)) | (word32(rt(f)) >> (24 - n))));
}

void SWR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint32_t aligned = ea & ~3u;
  uint64_t w = fetchWord(aligned);
  writeWord(aligned, static_cast<uint32_t>((w & mask(n)) | (static_cast<uint64_t>(word32(rt(f))) << n)));
}

void LDL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint64_t d = fetchDoubleWord(ea & ~7u);
  rt(f) = (d << (56 - n)) | (rt(f) & mask(56 - n));
}

void LDR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint64_t d = fetchDoubleWord(ea & ~7u);
  rt(f) = (d >> n) | (rt(f) & ~mask(64 - n));
}

// SDL and SDR read the old doubleword straight from memory, without the register stubs.
void SDL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint32_t aligned = ea & ~7u;
  uint64_t d;
  // Reading through readTranslated makes any address outside main RAM and the scratchpad end in
  // eeFatal, even in the register space where writeLongInt would accept the write.
  readTranslated(aligned, &d, 8);
  writeLongInt(aligned, (d & ~mask(n + 8)) | (rt(f) >> (56 - n)));
}

void SDR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint32_t aligned = ea & ~7u;
  uint64_t d;
  readTranslated(aligned, &d, 8);
  writeLongInt(aligned, (d & mask(n)) | (rt(f) << n));
}

void LWC1(EeFields f) {
  eeState.fpr[f.rt()] = fetchWord(effectiveAddress(f));
}
void SWC1(EeFields f) {
  writeWord(effectiveAddress(f), eeState.fpr[f.rt()]);
}
void LQC2(EeFields f) {
  fetchVector(effectiveAddress(f), &eeState.vu0.vf[f.rt()]);
}
void SQC2(EeFields f) {
  writeTranslated(effectiveAddress(f), eeState.vu0.vf[f.rt()].f, 16);
}

}  // namespace ee_ops
