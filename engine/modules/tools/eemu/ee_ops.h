#pragma once
// Shared by the interpreter's decode tables and its instruction classes: register helpers,
// the branch rule, and every handler, named by mnemonic.

#include "eemu/ee_console.h"

#include <cstdint>

#include "eemu/ee_interpreter.h"
#include "eemu/ee_state.h"

namespace ee_ops {

// The lower 64 bits of register r, and their low word.
inline uint64_t& reg(uint32_t r) {
  return eeState.gpr[r].lower;
}
inline uint32_t regLow(uint32_t r) {
  return static_cast<uint32_t>(eeState.gpr[r].lower);
}

// The register that bits 21-25 (rs), 16-20 (rt) or 11-15 (rd) of the word name. The field is
// shifted straight to its byte offset in eeState.gpr, which saves a shift per operand.
static_assert(sizeof(Gpr128) == 16);
inline Gpr128& gprAt(uint32_t word, int shift) {
  return *reinterpret_cast<Gpr128*>(reinterpret_cast<unsigned char*>(eeState.gpr) +
                                    ((word >> shift) & 0x1f0));
}
inline uint64_t& rs(EeFields f) {
  return gprAt(f.word, 17).lower;
}
inline uint64_t& rt(EeFields f) {
  return gprAt(f.word, 12).lower;
}
inline uint64_t& rd(EeFields f) {
  return gprAt(f.word, 7).lower;
}

inline uint32_t word32(uint64_t v) {
  return static_cast<uint32_t>(v);
}
inline int64_t signed64(uint64_t v) {
  return static_cast<int64_t>(v);
}
// A 32-bit result goes into all 64 lower bits, sign-extended.
inline uint64_t signExtend32(uint32_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

// A branch whose delay slot holds another taken branch runs that branch's slot inside its own;
// the nesting is bounded so that a run of such words cannot exhaust the host stack.
constexpr int kMaxDelaySlotNesting = 256;
inline void runDelaySlot() {
  if (eeState.delaySlotDepth >= kMaxDelaySlotNesting)
    eeFatal("Branch delay slots nested too deep at %08X!\n", eeState.pc - 4);
  ++eeState.delaySlotDepth;
  executeInstruction();
  --eeState.delaySlotDepth;
}

// A branch at pc - 4: when taken, its delay slot runs within this step and pc then moves to
// the target; otherwise an ordinary branch lets the slot run as the next step and a likely
// branch skips it.
inline void branch(bool taken, int32_t simm) {
  uint32_t at = eeState.pc - 4;
  if (taken) {
    runDelaySlot();
    eeState.pc = at + 4 + (static_cast<uint32_t>(simm) << 2);
  }
}
inline void branchLikely(bool taken, int32_t simm) {
  uint32_t at = eeState.pc - 4;
  if (taken) {
    runDelaySlot();
    eeState.pc = at + 4 + (static_cast<uint32_t>(simm) << 2);
  } else {
    eeState.pc = at + 8;
  }
}

// Branches and jumps (ee_branch.cpp).
void J(EeFields f);
void JAL(EeFields f);
void BEQ(EeFields f);
void BNE(EeFields f);
void BLEZ(EeFields f);
void BGTZ(EeFields f);
void BEQL(EeFields f);
void BNEL(EeFields f);
void BLEZL(EeFields f);
void JR(EeFields f);
void JALR(EeFields f);
void BLTZ(EeFields f);
void BGEZ(EeFields f);
void BLTZL(EeFields f);
void BGEZL(EeFields f);

// Integer arithmetic, logic, shifts and the SA register (ee_alu.cpp).
void ADDI(EeFields f);
void ADDIU(EeFields f);
void SLTI(EeFields f);
void SLTIU(EeFields f);
void ANDI(EeFields f);
void ORI(EeFields f);
void XORI(EeFields f);
void LUI(EeFields f);
void DADDIU(EeFields f);
void SLL(EeFields f);
void SRL(EeFields f);
void SRA(EeFields f);
void SLLV(EeFields f);
void SRLV(EeFields f);
void SRAV(EeFields f);
void MOVZ(EeFields f);
void MOVN(EeFields f);
void DSLLV(EeFields f);
void DSRAV(EeFields f);
void ADD(EeFields f);
void ADDU(EeFields f);
void SUB(EeFields f);
void SUBU(EeFields f);
void AND(EeFields f);
void OR(EeFields f);
void XOR(EeFields f);
void NOR(EeFields f);
void MFSA(EeFields f);
void MTSA(EeFields f);
void MTSAH(EeFields f);
void SLT(EeFields f);
void SLTU(EeFields f);
void DADDU(EeFields f);
void DSUBU(EeFields f);
void DSLL(EeFields f);
void DSRL(EeFields f);
void DSLL32(EeFields f);
void DSRL32(EeFields f);
void DSRA32(EeFields f);

// Multiply, divide and the HI/LO moves (ee_muldiv.cpp).
void MFHI(EeFields f);
void MTHI(EeFields f);
void MFLO(EeFields f);
void MTLO(EeFields f);
void MULT(EeFields f);
void DIV(EeFields f);
void DIVU(EeFields f);

// Loads and stores (ee_loadstore.cpp).
void LB(EeFields f);
void LH(EeFields f);
void LW(EeFields f);
void LBU(EeFields f);
void LHU(EeFields f);
void LWU(EeFields f);
void LD(EeFields f);
void LQ(EeFields f);
void LWL(EeFields f);
void LWR(EeFields f);
void LDL(EeFields f);
void LDR(EeFields f);
void SB(EeFields f);
void SH(EeFields f);
void SW(EeFields f);
void SD(EeFields f);
void SQ(EeFields f);
void SWL(EeFields f);
void SWR(EeFields f);
void SDL(EeFields f);
void SDR(EeFields f);
void LWC1(EeFields f);
void SWC1(EeFields f);
void LQC2(EeFields f);
void SQC2(EeFields f);

// System instructions (ee_system.cpp).
void SYSCALL(EeFields f);
void BREAK(EeFields f);
void SYNC(EeFields f);
void CACHE(EeFields f);

}  // namespace ee_ops
