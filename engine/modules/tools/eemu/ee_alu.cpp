// Integer arithmetic, logic, compares, shifts, conditional moves and the SA register. 32-bit
// results are sign-extended into the lower 64 bits; nothing traps on overflow.

#include "eemu/ee_ops.h"

namespace ee_ops {

namespace {
int64_t sreg(uint32_t r) {
  return static_cast<int64_t>(reg(r));
}
uint64_t simm64(EeFields f) {
  return static_cast<uint64_t>(static_cast<int64_t>(f.simm));
}
}  // namespace

void ADDI(EeFields f) {
  setReg32(f.rt, low32(f.rs) + static_cast<uint32_t>(f.simm));
}
void ADDIU(EeFields f) {
  setReg32(f.rt, low32(f.rs) + static_cast<uint32_t>(f.simm));
}
void SLTI(EeFields f) {
  reg(f.rt) = sreg(f.rs) < f.simm ? 1 : 0;
}
void SLTIU(EeFields f) {
  reg(f.rt) = reg(f.rs) < simm64(f) ? 1 : 0;
}
void ANDI(EeFields f) {
  reg(f.rt) = reg(f.rs) & f.imm;
}
void ORI(EeFields f) {
  reg(f.rt) = reg(f.rs) | f.imm;
}
void XORI(EeFields f) {
  reg(f.rt) = reg(f.rs) ^ f.imm;
}
void LUI(EeFields f) {
  setReg32(f.rt, static_cast<uint32_t>(f.imm) << 16);
}
void DADDIU(EeFields f) {
  reg(f.rt) = reg(f.rs) + simm64(f);
}

void SLL(EeFields f) {
  setReg32(f.rd, low32(f.rt) << f.sa);
}
void SRL(EeFields f) {
  setReg32(f.rd, low32(f.rt) >> f.sa);
}
void SRA(EeFields f) {
  setReg32(f.rd, static_cast<uint32_t>(static_cast<int32_t>(low32(f.rt)) >> f.sa));
}
void SLLV(EeFields f) {
  setReg32(f.rd, low32(f.rt) << (low32(f.rs) & 31));
}
void SRLV(EeFields f) {
  setReg32(f.rd, low32(f.rt) >> (low32(f.rs) & 31));
}
void SRAV(EeFields f) {
  setReg32(f.rd, static_cast<uint32_t>(static_cast<int32_t>(low32(f.rt)) >> (low32(f.rs) & 31)));
}
void DSLLV(EeFields f) {
  reg(f.rd) = reg(f.rt) << (low32(f.rs) & 63);
}
void DSRAV(EeFields f) {
  reg(f.rd) = static_cast<uint64_t>(sreg(f.rt) >> (low32(f.rs) & 63));
}
void DSLL(EeFields f) {
  reg(f.rd) = reg(f.rt) << f.sa;
}
void DSRL(EeFields f) {
  reg(f.rd) = reg(f.rt) >> f.sa;
}
void DSLL32(EeFields f) {
  reg(f.rd) = reg(f.rt) << (f.sa + 32);
}
void DSRL32(EeFields f) {
  reg(f.rd) = reg(f.rt) >> (f.sa + 32);
}
void DSRA32(EeFields f) {
  reg(f.rd) = static_cast<uint64_t>(sreg(f.rt) >> (f.sa + 32));
}

void MOVZ(EeFields f) {
  if (reg(f.rt) == 0) reg(f.rd) = reg(f.rs);
}
void MOVN(EeFields f) {
  if (reg(f.rt) != 0) reg(f.rd) = reg(f.rs);
}

void ADD(EeFields f) {
  setReg32(f.rd, low32(f.rs) + low32(f.rt));
}
void ADDU(EeFields f) {
  setReg32(f.rd, low32(f.rs) + low32(f.rt));
}
void SUB(EeFields f) {
  setReg32(f.rd, low32(f.rs) - low32(f.rt));
}
void SUBU(EeFields f) {
  setReg32(f.rd, low32(f.rs) - low32(f.rt));
}
void AND(EeFields f) {
  reg(f.rd) = reg(f.rs) & reg(f.rt);
}
void OR(EeFields f) {
  reg(f.rd) = reg(f.rs) | reg(f.rt);
}
void XOR(EeFields f) {
  reg(f.rd) = reg(f.rs) ^ reg(f.rt);
}
void NOR(EeFields f) {
  reg(f.rd) = ~(reg(f.rs) | reg(f.rt));
}
void SLT(EeFields f) {
  reg(f.rd) = sreg(f.rs) < sreg(f.rt) ? 1 : 0;
}
void SLTU(EeFields f) {
  reg(f.rd) = reg(f.rs) < reg(f.rt) ? 1 : 0;
}
void DADDU(EeFields f) {
  reg(f.rd) = reg(f.rs) + reg(f.rt);
}
void DSUBU(EeFields f) {
  reg(f.rd) = reg(f.rs) - reg(f.rt);
}

void MFSA(EeFields f) {
  reg(f.rd) = eeState.sa;
}
void MTSA(EeFields f) {
  eeState.sa = low32(f.rs);
}
void MTSAH(EeFields f) {
  eeState.sa = ((low32(f.rs) ^ f.imm) & 3) * 16;
}

}  // namespace ee_ops
