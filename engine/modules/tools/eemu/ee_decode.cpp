// The step, and the decode tables of the primary opcode, SPECIAL and REGIMM: every slot of
// each encoding space is listed, the refused ones included.

#include <array>

#include "eemu/ee_console.h"
#include "eemu/ee_memory.h"
#include "eemu/ee_ops.h"
#include "eemu/vu0.h"

using namespace ee_ops;

namespace {

void unknownOpcodeFamily(EeFields f) {
  eeFatal("Unknown opcode family %X!\n", f.word & 0xfc000000);
}
void unknownSpecial(EeFields f) {
  eeFatal("Unknown special opcode %X!\n", f.funct());
}
void unknownRegimm(EeFields f) {
  eeFatal("Unknown REGIMM opcode %X!\n", f.word & 0x1f0000);
}

void COP0(EeFields f) {
  executeCop0(f.word);
}
void COP1(EeFields f) {
  executeCop1(f.word);
}
void COP2(EeFields f) {
  executeCop2(f.word);
}

// clang-format off
constexpr EeHandler x = unknownOpcodeFamily;
constexpr EeHandler kPrimary[64] = {
    /* 0x00 */ executeSpecial, executeRegimm, J,      JAL,    BEQ,    BNE,    BLEZ,   BGTZ,
    /* 0x08 */ ADDI,   ADDIU,  SLTI,   SLTIU,  ANDI,   ORI,    XORI,   LUI,
    /* 0x10 */ COP0,   COP1,   COP2,   x,      BEQL,   BNEL,   BLEZL,  x /* BGTZL */,
    /* 0x18 */ x /* DADDI */,  DADDIU, LDL,    LDR,    executeMmi, x,  LQ,     SQ,
    /* 0x20 */ LB,     LH,     LWL,    LW,     LBU,    LHU,    LWR,    LWU,
    /* 0x28 */ SB,     SH,     SWL,    SW,     SDL,    SDR,    SWR,    CACHE,
    /* 0x30 */ x,      LWC1,   x,      x,      x,      x,      LQC2,   LD,
    /* 0x38 */ x,      SWC1,   x,      x,      x,      x,      SQC2,   SD,
};

constexpr EeHandler s = unknownSpecial;
constexpr EeHandler kSpecial[64] = {
    /* 0x00 */ SLL,    s,      SRL,    SRA,    SLLV,   s,      SRLV,   SRAV,
    /* 0x08 */ JR,     JALR,   MOVZ,   MOVN,   SYSCALL, BREAK, s,      SYNC,
    /* 0x10 */ MFHI,   MTHI,   MFLO,   MTLO,   DSLLV,  s,      s /* DSRLV */, DSRAV,
    /* 0x18 */ MULT,   s /* MULTU */,  DIV,    DIVU,   s,      s,      s,      s,
    /* 0x20 */ ADD,    ADDU,   SUB,    SUBU,   AND,    OR,     XOR,    NOR,
    /* 0x28 */ MFSA,   MTSA,   SLT,    SLTU,   s /* DADD */,   DADDU,  s /* DSUB */, DSUBU,
    /* 0x30 */ s,      s,      s,      s,      s,      s,      s,      s,
    /* 0x38 */ DSLL,   s,      DSRL,   s /* DSRA */,   DSLL32, s,      DSRL32, DSRA32,
};

constexpr EeHandler r = unknownRegimm;
constexpr EeHandler kRegimm[32] = {
    /* 0x00 */ BLTZ,   BGEZ,   BLTZL,  BGEZL,  r,      r,      r,      r,
    /* 0x08 */ r,      r,      r,      r,      r,      r,      r,      r,
    /* 0x10 */ r,      r,      r,      r,      r,      r,      r,      r,
    /* 0x18 */ r,      MTSAH,  r,      r,      r,      r,      r,      r,
};
// clang-format on

constexpr std::array<EeHandler, 128> makeStepTable() {
  std::array<EeHandler, 128> table{};
  for (int i = 0; i < 64; ++i) {
    table[i] = kPrimary[i];
    table[64 + i] = kSpecial[i];
  }
  return table;
}

}  // namespace

// One table for the step, so that the commonest group costs a single dispatch.
extern const std::array<EeHandler, 128> eemu_detail::kStepTable = makeStepTable();

void executeSpecial(EeFields f) {
  kSpecial[f.funct()](f);
}
void executeRegimm(EeFields f) {
  kRegimm[f.rt()](f);
}
