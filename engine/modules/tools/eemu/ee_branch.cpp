// Branches and jumps. Conditions read the registers before the delay slot runs; a jump runs
// its slot first and then links and moves pc, in the order each instruction gives.

#include "eemu/ee_ops.h"

namespace ee_ops {

namespace {
uint32_t jumpDestination(EeFields f) {
  uint32_t slot = eeState.pc;  // the delay-slot address
  return (slot & 0xf0000000) | ((f.word & 0x3ffffff) << 2);
}
}  // namespace

void J(EeFields f) {
  uint32_t destination = jumpDestination(f);
  runDelaySlot();
  eeState.pc = destination;
}

void JAL(EeFields f) {
  uint32_t destination = jumpDestination(f);
  uint32_t link = eeState.pc + 4;
  runDelaySlot();
  reg(31) = signExtend32(link);
  eeState.pc = destination;
}

void JR(EeFields f) {
  runDelaySlot();
  eeState.pc = word32(rs(f));
}

void JALR(EeFields f) {
  uint32_t link = eeState.pc + 4;
  runDelaySlot();
  rd(f) = signExtend32(link);
  eeState.pc = word32(rs(f));
}

void BEQ(EeFields f) {
  branch(rs(f) == rt(f), f.simm());
}
void BNE(EeFields f) {
  branch(rs(f) != rt(f), f.simm());
}
void BLEZ(EeFields f) {
  branch(signed64(rs(f)) <= 0, f.simm());
}
void BGTZ(EeFields f) {
  branch(signed64(rs(f)) > 0, f.simm());
}
void BEQL(EeFields f) {
  branchLikely(rs(f) == rt(f), f.simm());
}
void BNEL(EeFields f) {
  branchLikely(rs(f) != rt(f), f.simm());
}
void BLEZL(EeFields f) {
  branchLikely(signed64(rs(f)) <= 0, f.simm());
}
void BLTZ(EeFields f) {
  branch(signed64(rs(f)) < 0, f.simm());
}
void BGEZ(EeFields f) {
  branch(signed64(rs(f)) >= 0, f.simm());
}
void BLTZL(EeFields f) {
  branchLikely(signed64(rs(f)) < 0, f.simm());
}
void BGEZL(EeFields f) {
  branchLikely(signed64(rs(f)) >= 0, f.simm());
}

}  // namespace ee_ops
