// Loads and stores through the typed accessors, the unaligned word and doubleword forms, the
// quadword forms on the 16-byte block, and the COP1 and VU0 register loads and stores.

#include "eemu/ee_memory.h"
#include "eemu/ee_ops.h"

namespace ee_ops {

namespace {

uint32_t effectiveAddress(EeFields f) {
  return low32(f.rs) + static_cast<uint32_t>(f.simm);
}
// The value with the k lowest bits set, for k up to 64.
uint64_t mask(uint32_t k) {
  return k >= 64 ? ~0ull : (1ull << k) - 1;
}
uint64_t fetchDoubleWord(uint32_t address) {
  uint64_t low = fetchWord(address);
  uint64_t high = fetchWord(address + 4);
  return low | (high << 32);
}

}  // namespace

void LB(EeFields f) {
  reg(f.rt) = static_cast<uint64_t>(static_cast<int8_t>(fetchByte(effectiveAddress(f))));
}
void LH(EeFields f) {
  reg(f.rt) = static_cast<uint64_t>(static_cast<int16_t>(fetchHalfWord(effectiveAddress(f))));
}
void LW(EeFields f) {
  setReg32(f.rt, fetchWord(effectiveAddress(f)));
}
void LBU(EeFields f) {
  reg(f.rt) = fetchByte(effectiveAddress(f));
}
void LHU(EeFields f) {
  reg(f.rt) = fetchHalfWord(effectiveAddress(f));
}
void LWU(EeFields f) {
  reg(f.rt) = fetchWord(effectiveAddress(f));
}
void LD(EeFields f) {
  reg(f.rt) = fetchDoubleWord(effectiveAddress(f));
}
void LQ(EeFields f) {
  fetchQWord(effectiveAddress(f) & ~15u, &eeState.gpr[f.rt]);
}

void SB(EeFields f) {
  writeByte(effectiveAddress(f), low32(f.rt));
}
void SH(EeFields f) {
  writeHalfWord(effectiveAddress(f), low32(f.rt));
}
void SW(EeFields f) {
  writeWord(effectiveAddress(f), low32(f.rt));
}
void SD(EeFields f) {
  writeLongInt(effectiveAddress(f), reg(f.rt));
}
void SQ(EeFields f) {
  writeQWord(effectiveAddress(f) & ~15u, &eeState.gpr[f.rt]);
}

void LWL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint64_t w = fetchWord(ea & ~3u);
  setReg32(f.rt, static_cast<uint32_t>((w << (24 - n)) | (low32(f.rt) & mask(24 - n))));
}

void LWR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint64_t w = fetchWord(ea & ~3u);
  setReg32(f.rt, static_cast<uint32_t>((w >> n) | (low32(f.rt) & ~mask(32 - n))));
}

void SWL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint32_t aligned = ea & ~3u;
  uint64_t w = fetchWord(aligned);
  writeWord(aligned, static_cast<uint32_t>((w & ~mask(n + 8)) | (low32(f.rt) >> (24 - n))));
}

void SWR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 3);
  uint32_t aligned = ea & ~3u;
  uint64_t w = fetchWord(aligned);
  writeWord(aligned, static_cast<uint32_t>((w & mask(n)) | (static_cast<uint64_t>(low32(f.rt)) << n)));
}

void LDL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint64_t d = fetchDoubleWord(ea & ~7u);
  reg(f.rt) = (d << (56 - n)) | (reg(f.rt) & mask(56 - n));
}

void LDR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint64_t d = fetchDoubleWord(ea & ~7u);
  reg(f.rt) = (d >> n) | (reg(f.rt) & ~mask(64 - n));
}

// SDL and SDR read the old doubleword straight from memory, without the register stubs.
void SDL(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint32_t aligned = ea & ~7u;
  uint64_t d;
  readTranslated(aligned, &d, 8);
  writeLongInt(aligned, (d & ~mask(n + 8)) | (reg(f.rt) >> (56 - n)));
}

void SDR(EeFields f) {
  uint32_t ea = effectiveAddress(f);
  uint32_t n = 8 * (ea & 7);
  uint32_t aligned = ea & ~7u;
  uint64_t d;
  readTranslated(aligned, &d, 8);
  writeLongInt(aligned, (d & mask(n)) | (reg(f.rt) << n));
}

void LWC1(EeFields f) {
  eeState.fpr[f.rt] = fetchWord(effectiveAddress(f));
}
void SWC1(EeFields f) {
  writeWord(effectiveAddress(f), eeState.fpr[f.rt]);
}
void LQC2(EeFields f) {
  fetchVector(effectiveAddress(f), &eeState.vu0.vf[f.rt]);
}
void SQC2(EeFields f) {
  writeTranslated(effectiveAddress(f), eeState.vu0.vf[f.rt].f, 16);
}

}  // namespace ee_ops
