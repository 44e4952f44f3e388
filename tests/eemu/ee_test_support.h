#pragma once
// Shared by the emulator tests: a fixture with fresh memory and state, binutils assembly of
// test programs, a small encoder for what binutils cannot write, and output capture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "eemu/ee_interpreter.h"
#include "eemu/ee_memory.h"
#include "eemu/ee_state.h"

// Assembles each source with `mipsel-linux-gnu-as -march=r5900 -EL` (noreorder, noat, 64-bit registers so
// that ld and sd are not macros) in one run; the words of source i are result[i]. A source that does not
// assemble fails the test.
std::vector<std::vector<uint32_t>> assembleEach(const std::vector<std::string>& sources);
std::vector<uint32_t> assemble(const std::string& source);

// Words that binutils does not write: refused encodings and VU0 micro instructions.
namespace enc {
constexpr uint32_t special(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t immediate(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xffff);
}
// dest as written in a mnemonic: bit 3 x, 2 y, 1 z, 0 w (so 0xf is xyzw, 0x8 is x).
constexpr uint32_t dest(uint32_t xyzw) {
  return xyzw << 21;
}
// VU0 micro upper instruction with its flag bits (E is bit 30).
constexpr uint32_t upper(uint32_t op, uint32_t xyzw, uint32_t ft, uint32_t fs, uint32_t fd,
                         uint32_t flags = 0) {
  return flags | dest(xyzw) | (ft << 16) | (fs << 11) | (fd << 6) | op;
}
constexpr uint32_t kEBit = 1u << 30;
constexpr uint32_t upperNop() {
  return upper(0x3f, 0, 0, 0, 11);
}
constexpr uint32_t lower(uint32_t op7, uint32_t xyzw, uint32_t it, uint32_t is, uint32_t low11) {
  return (op7 << 25) | dest(xyzw) | (it << 16) | (is << 11) | (low11 & 0x7ff);
}
// The lower MOVE vf0, vf0 that binutils' micro code uses as a no-operation.
constexpr uint32_t lowerNop() {
  return lower(0x40, 0, 0, 0, (12 << 6) | 0x3c);
}
}  // namespace enc

float asFloat(uint32_t bits);
uint32_t bitsOf(float value);

// Fresh, zeroed memory and state for every test.
class EeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Writes words at address through writeWord and points pc there.
  void place(uint32_t address, const std::vector<uint32_t>& words);
  // Runs the micro program given as (lower, upper) pairs, placed at `offset`, from `offset`.
  void placeMicro(uint32_t offset, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
};

// Standard output between construction and text().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string text();

 private:
  int saved_ = -1;
  int file_ = -1;
};

// One piece of machine state for the state-vector tables.
struct Loc {
  enum Kind { Gpr, Upper, Hi, Lo, Hi1, Lo1, Sa, Fpr, Fcc, Cop0, Pc, Step, Word, Vf, Acc, Q, Vi, Mac } kind;
  uint32_t index = 0;  // register number, memory address, or VF register * 4 + field
};
inline Loc R(uint32_t r) {
  return {Loc::Gpr, r};
}
inline Loc U(uint32_t r) {
  return {Loc::Upper, r};
}
inline Loc F(uint32_t r) {
  return {Loc::Fpr, r};
}
inline Loc C0(uint32_t r) {
  return {Loc::Cop0, r};
}
inline Loc M(uint32_t address) {
  return {Loc::Word, address};
}
inline Loc VF(uint32_t r, uint32_t field) {
  return {Loc::Vf, r * 4 + field};
}
inline Loc ACC(uint32_t field) {
  return {Loc::Acc, field};
}
inline Loc VI(uint32_t r) {
  return {Loc::Vi, r};
}
constexpr Loc HI{Loc::Hi}, LO{Loc::Lo}, HI1{Loc::Hi1}, LO1{Loc::Lo1}, SA{Loc::Sa}, FCC{Loc::Fcc}, PC{Loc::Pc},
    STEP{Loc::Step}, Q{Loc::Q}, MAC{Loc::Mac};
// Float fields and registers are given by their bits.
inline uint64_t fl(float v) {
  return std::bit_cast<uint32_t>(v);
}

struct Setting {
  Loc loc;
  uint64_t value;
};

// Assembled at `at` (0x1000 unless given); `steps` calls of executeInstruction. Besides what
// `after` lists, pc must end at the next instruction and every general-purpose register, both
// halves, must be as it was before.
struct StepCase {
  const char* source;
  std::vector<Setting> before;
  std::vector<Setting> after;
  uint32_t at = 0x1000;
  int steps = 1;
};

void set(Loc loc, uint64_t value);
uint64_t get(Loc loc);
// Runs each case on fresh state, the sources assembled in one binutils run.
void runStepCases(const std::vector<StepCase>& cases);
// The same with words given directly.
void runStepCase(const std::vector<uint32_t>& words, const StepCase& c);

// The emulator reports on standard output while death tests watch standard error; the child
// sends its standard output there so the message can be checked whole.
void sendStdoutToStderr();
#define EXPECT_EE_EXIT(statement, message) \
  EXPECT_EXIT(                             \
      {                                    \
        sendStdoutToStderr();              \
        statement;                         \
      },                                   \
      ::testing::ExitedWithCode(1), ::testing::Eq(std::string(message)))
