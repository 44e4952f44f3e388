/*
 * Assembles test programs with binutils, resets and reads the emulator's global state, and checks
 * single steps against expected values. runStepCases gathers every source in a table into one
 * assembler run through assembleEach. runStepCase then gives each case a fresh machine, applies
 * its settings through set, calls executeInstruction the given number of times and compares the
 * results through get. Registers and pc that a case does not list are checked as well, so a case
 * must list every general-purpose half and pc it expects to change. StdoutCapture and
 * sendStdoutToStderr move descriptor 1 so that emulator output can be read back, or seen by death
 * tests.
 */
#include "ee_test_support.h"

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "eemu/ee_interpreter.h"

float asFloat(uint32_t bits) {
  return std::bit_cast<float>(bits);
}
uint32_t bitsOf(float value) {
  return std::bit_cast<uint32_t>(value);
}

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The length words let the output be split. For two sources of one and three instructions, the
// binary begins 4, 12, then holds one word for source 0 and three for source 1. Reading starts
// after the two length words.
std::vector<std::vector<uint32_t>> assembleEach(const std::vector<std::string>& sources) {
  char pattern[] = "/tmp/eemu-as-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  std::filesystem::path folder(dir);
  // The lengths come first, so the words can be split without knowing the padding at the end.
  std::ostringstream text;
  // noreorder keeps binutils from filling or adding delay-slot instructions, so each source yields
  // exactly the words written.
  text << ".set noreorder\n.set noat\n.set gp=64\n.text\n";
  for (size_t i = 0; i < sources.size(); ++i) text << ".word e" << i << " - s" << i << "\n";
  for (size_t i = 0; i < sources.size(); ++i) text << "s" << i << ":\n" << sources[i] << "\ne" << i << ":\n";
  std::ofstream(folder / "t.s") << text.str();
  // objcopy runs only if as succeeded, and it extracts the raw .text section. Both tools send
  // their errors to log for the failure message.
  std::string command = std::string(QUORVANE_MIPS_AS) + " -march=r5900 -EL -o " + (folder / "t.o").string() +
                        " " + (folder / "t.s").string() + " 2>" + (folder / "log").string() + " && " +
                        QUORVANE_MIPS_OBJCOPY + " -O binary -j .text " + (folder / "t.o").string() + " " +
                        (folder / "t.bin").string() + " 2>>" + (folder / "log").string();
  int status = std::system(command.c_str());
  std::string binary = readFile(folder / "t.bin");
  std::string log = readFile(folder / "log");
  std::filesystem::remove_all(folder);
  if (status != 0) {
    ADD_FAILURE() << "binutils refused the test program:\n" << log << text.str();
    // One empty vector per source keeps the callers' indexing by case number in range.
    return std::vector<std::vector<uint32_t>>(sources.size());
  }
  std::vector<uint32_t> words(binary.size() / 4);
  std::memcpy(words.data(), binary.data(), words.size() * 4);
  std::vector<std::vector<uint32_t>> out;
  size_t at = sources.size();
  for (size_t i = 0; i < sources.size(); ++i) {
    size_t n = words[i] / 4;
    out.emplace_back(words.begin() + static_cast<ptrdiff_t>(at),
                     words.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  }
  return out;
}

std::vector<uint32_t> assemble(const std::string& source) {
  return assembleEach({source})[0];
}

// Memory is allocated on the first test and only zeroed on later ones. EeState{} returns every
// register, pc and counter to its defaults.
void EeTest::SetUp() {
  if (!eeMemory.allocated()) {
    eeMemory.allocate();
  } else {
    std::memset(eeMemory.ram.data(), 0, eeMemory.ram.size());
    std::memset(eeMemory.scratchpad.data(), 0, eeMemory.scratchpad.size());
  }
  eeState = EeState{};
}

void EeTest::place(uint32_t address, const std::vector<uint32_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) writeWord(address + static_cast<uint32_t>(4 * i), words[i]);
  eeState.pc = address;
}

// Each pair takes 8 bytes of VU0 micro memory: the first value goes at offset + 8i and the second
// 4 bytes later. offset counts bytes.
void EeTest::placeMicro(uint32_t offset, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::memcpy(eeState.vu0.vu0MicroMemory + offset + 8 * i, &pairs[i].first, 4);
    std::memcpy(eeState.vu0.vu0MicroMemory + offset + 8 * i + 4, &pairs[i].second, 4);
  }
}

// The flush keeps output already buffered from landing in the file. Unlinking the name right after
// mkstemp leaves the file reachable only through file_, so it disappears when closed.
StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  char pattern[] = "/tmp/eemu-out-XXXXXX";
  file_ = mkstemp(pattern);
  unlink(pattern);
  dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  text();
}

// saved_ of -1 marks output as already restored, so later calls, including the destructor's,
// return empty. The flush moves buffered stdio output into the file before descriptor 1 is put
// back, and lseek rewinds because the writes left the offset at the end.
std::string StdoutCapture::text() {
  if (saved_ < 0) return {};
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  std::string out;
  lseek(file_, 0, SEEK_SET);
  char buffer[256];
  for (ssize_t n; (n = read(file_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(file_);
  file_ = -1;
  return out;
}

void sendStdoutToStderr() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Sa, Fpr, Pc, Word and the VU0 float fields take only the low 32 bits of value; Fcc keeps 8 bits
// and Mac keeps 16. A Vf index of 4r + f selects field f of register r.
void set(Loc loc, uint64_t value) {
  EeState& s = eeState;
  auto bits = static_cast<uint32_t>(value);
  switch (loc.kind) {
    case Loc::Gpr:
      s.gpr[loc.index].lower = value;
      break;
    case Loc::Upper:
      s.gpr[loc.index].upper = value;
      break;
    case Loc::Hi:
      s.hi.lower = value;
      break;
    case Loc::Lo:
      s.lo.lower = value;
      break;
    case Loc::Hi1:
      s.hi.upper = value;
      break;
    case Loc::Lo1:
      s.lo.upper = value;
      break;
    case Loc::Sa:
      s.sa = bits;
      break;
    case Loc::Fpr:
      s.fpr[loc.index] = bits;
      break;
    case Loc::Fcc:
      s.fpuCondition = static_cast<uint8_t>(value);
      break;
    case Loc::Cop0:
      s.cop0[loc.index] = value;
      break;
    case Loc::Pc:
      s.pc = bits;
      break;
    case Loc::Step:
      s.stepCounter = value;
      break;
    case Loc::Word:
      writeWord(loc.index, bits);
      break;
    case Loc::Vf:
      s.vu0.vf[loc.index / 4].f[loc.index % 4] = asFloat(bits);
      break;
    case Loc::Acc:
      s.vu0.acc.f[loc.index] = asFloat(bits);
      break;
    case Loc::Q:
      s.vu0.q = asFloat(bits);
      break;
    case Loc::Vi:
      s.vu0.vi[loc.index] = static_cast<int32_t>(bits);
      break;
    case Loc::Mac:
      s.vu0.mac = static_cast<uint16_t>(value);
      break;
  }
}

// Floats come back as their bits, and Vi comes back through uint32_t, so -1 reads as 0xffffffff
// rather than a 64-bit -1. An expected value must match what set stored after its narrowing.
uint64_t get(Loc loc) {
  const EeState& s = eeState;
  switch (loc.kind) {
    case Loc::Gpr:
      return s.gpr[loc.index].lower;
    case Loc::Upper:
      return s.gpr[loc.index].upper;
    case Loc::Hi:
      return s.hi.lower;
    case Loc::Lo:
      return s.lo.lower;
    case Loc::Hi1:
      return s.hi.upper;
    case Loc::Lo1:
      return s.lo.upper;
    case Loc::Sa:
      return s.sa;
    case Loc::Fpr:
      return s.fpr[loc.index];
    case Loc::Fcc:
      return s.fpuCondition;
    case Loc::Cop0:
      return s.cop0[loc.index];
    case Loc::Pc:
      return s.pc;
    case Loc::Step:
      return s.stepCounter;
    case Loc::Word:
      return fetchWord(loc.index);
    case Loc::Vf:
      return bitsOf(s.vu0.vf[loc.index / 4].f[loc.index % 4]);
    case Loc::Acc:
      return bitsOf(s.vu0.acc.f[loc.index]);
    case Loc::Q:
      return bitsOf(s.vu0.q);
    case Loc::Vi:
      return static_cast<uint32_t>(s.vu0.vi[loc.index]);
    case Loc::Mac:
      return s.vu0.mac;
  }
  return 0;
}

namespace {

void resetMachine() {
  std::memset(eeMemory.ram.data(), 0, eeMemory.ram.size());
  std::memset(eeMemory.scratchpad.data(), 0, eeMemory.scratchpad.size());
  eeState = EeState{};
}

bool listed(const std::vector<Setting>& settings, Loc::Kind kind, uint32_t index) {
  for (const Setting& s : settings) {
    if (s.loc.kind == kind && s.loc.index == index) return true;
  }
  return false;
}

}  // namespace

void runStepCase(const std::vector<uint32_t>& words, const StepCase& c) {
  SCOPED_TRACE(c.source);
  resetMachine();
  // Distinct values in both halves of every register show writes to the wrong place.
  for (uint32_t r = 0; r < 32; ++r) {
    // For r = 3 the two halves are 0x5a5a000300000000 and 0xa5a5000000000003, so a value moved
    // between halves or registers shows up.
    eeState.gpr[r] = {0x5a5a000000000000ull | (uint64_t{r} << 32), 0xa5a5000000000000ull | r};
  }
  eeState.gpr[0].lower = 0;  // as the drivers leave it before every step
  for (const Setting& s : c.before) set(s.loc, s.value);
  Gpr128 gprBefore[32];
  // The snapshot is taken after the before settings, so a register a case sets must keep that
  // value unless the case lists it.
  std::memcpy(gprBefore, eeState.gpr, sizeof gprBefore);
  for (size_t i = 0; i < words.size(); ++i) writeWord(c.at + static_cast<uint32_t>(4 * i), words[i]);
  eeState.pc = c.at;
  for (int i = 0; i < c.steps; ++i) executeInstruction();
  for (const Setting& s : c.after) {
    EXPECT_EQ(get(s.loc), s.value) << "kind " << s.loc.kind << " index 0x" << std::hex << s.loc.index;
  }
  // When pc is not listed, it must equal at plus 4 per step: 0x1004 for one step from 0x1000.
  if (!listed(c.after, Loc::Pc, 0)) {
    EXPECT_EQ(eeState.pc, c.at + 4u * c.steps) << "pc";
  }
  for (uint32_t r = 0; r < 32; ++r) {
    if (!listed(c.after, Loc::Gpr, r)) {
      EXPECT_EQ(eeState.gpr[r].lower, gprBefore[r].lower) << "lower r" << r;
    }
    if (!listed(c.after, Loc::Upper, r)) {
      EXPECT_EQ(eeState.gpr[r].upper, gprBefore[r].upper) << "upper r" << r;
    }
  }
}

// Every case still starts from resetMachine, so cases share nothing but the assembler run.
void runStepCases(const std::vector<StepCase>& cases) {
  std::vector<std::string> sources;
  for (const StepCase& c : cases) sources.emplace_back(c.source);
  std::vector<std::vector<uint32_t>> words = assembleEach(sources);
  for (size_t i = 0; i < cases.size(); ++i) runStepCase(words[i], cases[i]);
}
