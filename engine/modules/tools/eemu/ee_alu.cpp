// Integer arithmetic, logic, compares, shifts, conditional moves and the SA register. 32-bit
// results are sign-extended into the lower 64 bits; nothing traps on overflow.

#include "eemu/ee_ops.h"

namespace ee_ops {

namespace {
// Sign-extends the 16-bit immediate to 64 bits, so 0xffff becomes all ones; SLTIU and DADDIU then
// work at full width.
uint64_t simm64(EeFields f) {
  return static_cast<uint64_t>(static_cast<int64_t>(f.simm()));
}
}  // namespace

// ADDI and ADDIU do the same thing: the sum wraps in 32 bits and is then sign-extended. 0x7fffffff
// + 1 gives 0xffffffff80000000, with no trap.
void ADDI(EeFields f) {
  rt(f) = signExtend32(word32(rs(f)) + static_cast<uint32_t>(f.simm()));
}
void ADDIU(EeFields f) {
  rt(f) = signExtend32(word32(rs(f)) + static_cast<uint32_t>(f.simm()));
}
void SLTI(EeFields f) {
  rt(f) = signed64(rs(f)) < f.simm() ? 1 : 0;
}
void SLTIU(EeFields f) {
  // Unsigned compare against the sign-extended immediate: with immediate -1 the bound is all ones,
  // so every rs except all ones gives 1.
  rt(f) = rs(f) < simm64(f) ? 1 : 0;
}
void ANDI(EeFields f) {
  rt(f) = rs(f) & f.imm();
}
void ORI(EeFields f) {
  rt(f) = rs(f) | f.imm();
}
void XORI(EeFields f) {
  rt(f) = rs(f) ^ f.imm();
}
void LUI(EeFields f) {
  // The immediate moves to the upper half of the word, then is sign-extended: 0x8000 gives
  // 0xffffffff80000000.
  rt(f) = signExtend32(static_cast<uint32_t>(f.imm()) << 16);
}
void DADDIU(EeFields f) {
  rt(f) = rs(f) + simm64(f);
}

void SLL(EeFields f) {
  rd(f) = signExtend32(word32(rt(f)) << f.sa());
}
void SRL(EeFields f) {
  rd(f) = signExtend32(word32(rt(f)) >> f.sa());
}
void SRA(EeFields f) {
  // The arithmetic shift is done on the low word as signed, so the sign bit fills from the left
  // before the 64-bit extension.
  rd(f) = signExtend32(static_cast<uint32_t>(static_cast<int32_t>(word32(rt(f))) >> f.sa()));
}
void SLLV(EeFields f) {
  // Variable shifts take only the low 5 bits of rs (6 bits for the doubleword forms), so rs = 33
  // shifts SLLV by 1.
  rd(f) = signExtend32(word32(rt(f)) << (word32(rs(f)) & 31));
}
void SRLV(EeFields f) {
  rd(f) = signExtend32(word32(rt(f)) >> (word32(rs(f)) & 31));
}
void SRAV(EeFields f) {
  rd(f) = signExtend32(static_cast<uint32_t>(static_cast<int32_t>(word32(rt(f))) >> (word32(rs(f)) & 31)));
}
void DSLLV(EeFields f) {
  rd(f) = rt(f) << (word32(rs(f)) & 63);
}
void DSRAV(EeFields f) {
  rd(f) = static_cast<uint64_t>(signed64(rt(f)) >> (word32(rs(f)) & 63));
}
void DSLL(EeFields f) {
  rd(f) = rt(f) << f.sa();
}
void DSRL(EeFields f) {
  rd(f) = rt(f) >> f.sa();
}
void DSLL32(EeFields f) {
  // The 32 forms shift by sa + 32, which reaches the upper half of the register.
  rd(f) = rt(f) << (f.sa() + 32);
}
void DSRL32(EeFields f) {
  rd(f) = rt(f) >> (f.sa() + 32);
}
void DSRA32(EeFields f) {
  rd(f) = static_cast<uint64_t>(signed64(rt(f)) >> (f.sa() + 32));
}

// MOVZ and MOVN test all 64 bits of rt, and leave rd unchanged when the test fails.
void MOVZ(EeFields f) {
  if (rt(f) == 0) rd(f) = rs(f);
}
void MOVN(EeFields f) {
  if (rt(f) != 0) rd(f) = rs(f);
}

void ADD(EeFields f) {
  rd(f) = signExtend32(word32(rs(f)) + word32(rt(f)));
}
void ADDU(EeFields f) {
  rd(f) = signExtend32(word32(rs(f)) + word32(rt(f)));
}
void SUB(EeFields f) {
  rd(f) = signExtend32(word32(rs(f)) - word32(rt(f)));
}
void SUBU(EeFields f) {
  rd(f) = signExtend32(word32(rs(f)) - word32(rt(f)));
}
void AND(EeFields f) {
  rd(f) = rs(f) & rt(f);
}
void OR(EeFields f) {
  rd(f) = rs(f) | rt(f);
}
void XOR(EeFields f) {
  rd(f) = rs(f) ^ rt(f);
}
void NOR(EeFields f) {
  rd(f) = ~(rs(f) | rt(f));
}
// SLT compares signed and SLTU unsigned, both over the full 64 bits.
void SLT(EeFields f) {
  rd(f) = signed64(rs(f)) < signed64(rt(f)) ? 1 : 0;
}
void SLTU(EeFields f) {
  rd(f) = rs(f) < rt(f) ? 1 : 0;
}
void DADDU(EeFields f) {
  rd(f) = rs(f) + rt(f);
}
void DSUBU(EeFields f) {
  rd(f) = rs(f) - rt(f);
}

void MFSA(EeFields f) {
  rd(f) = eeState.sa;
}
void MTSA(EeFields f) {
  // Only the low word of rs is kept in SA.
  eeState.sa = word32(rs(f));
}
void MTSAH(EeFields f) {
  // The low two bits of rs XOR imm, times 16: rs = 1 and imm = 2 give 3 × 16 = 48.
  eeState.sa = ((word32(rs(f)) ^ f.imm()) & 3) * 16;
}

}  // namespace ee_ops
