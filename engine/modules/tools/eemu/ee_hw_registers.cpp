// The stubs that answer the hardware-register space: a few registers keep what is stored,
// a few read as constants, many accept writes and ignore them, and 0xf180 prints characters.

#include "eemu/ee_console.h"
#include "eemu/ee_memory.h"

namespace {

constexpr uint32_t kVuArea = 0x01000000;
constexpr uint32_t kGsArea = 0x02000000;

uint32_t* storedWord(uint32_t offset) {
  int i = hardwareRegisterIndex(offset);
  return i < 0 ? nullptr : &eeState.hardwareRegisters[i];
}

// Writes accepted with no effect besides the DMA channels: the four timers, then the rest.
// clang-format off
constexpr uint32_t kIgnoredWordRegisters[] = {
    0x0000, 0x0010, 0x0020, 0x0030, 0x0800, 0x0810, 0x0820, 0x0830,
    0x1000, 0x1010, 0x1020, 0x1030, 0x1800, 0x1810, 0x1820, 0x1830,
    0x2000, 0x2010, 0x2020, 0x2030, 0x3000, 0x3810, 0x3820, 0x3830, 0x3c10, 0x3c20, 0x3c30,
    0xc410, 0xc800, 0xe060,
    0xf100, 0xf120, 0xf140, 0xf150, 0xf200, 0xf220, 0xf240, 0xf260,
    0xf410, 0xf480, 0xf490, 0xf500, 0xf510, 0xf590,
};
// Word reads of these give 0.
constexpr uint32_t kZeroWordRegisters[] = {
    0x2010, 0x3020, 0x9000, 0xa000, 0xa030, 0xc000, 0xc020, 0xf130, 0xf200, 0xf210, 0xf220, 0xf230,
};
// The DMA channels: base + register, both from these lists.
constexpr uint32_t kDmaChannelBases[] = {0x8000, 0x9000, 0xa000, 0xb000, 0xb400, 0xc000, 0xd000, 0xd400};
constexpr uint32_t kDmaChannelRegisters[] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x80};
// clang-format on

template <size_t N>
bool listed(const uint32_t (&offsets)[N], uint32_t offset) {
  for (uint32_t o : offsets) {
    if (o == offset) return true;
  }
  return false;
}

bool isDmaChannelRegister(uint32_t offset) {
  return listed(kDmaChannelBases, offset & 0xff00) && listed(kDmaChannelRegisters, offset & 0xff);
}

}  // namespace

uint32_t fetchWordFromRegisters(uint32_t address) {
  uint32_t area = address & 0x0f000000;
  if (area == kVuArea) return address;
  if (area == kGsArea) return 0x2000;
  uint32_t offset = address & 0xffff;
  if (offset == 0x1810) return 1;
  if (listed(kZeroWordRegisters, offset)) return 0;
  if (offset == 0xf520) return 0x1201;
  if (uint32_t* word = storedWord(offset)) return *word;
  eeFatal("Unhandled general register %X to fetch word from\n", offset);
}

void writeWordToRegisters(uint32_t offset, uint32_t value) {
  if (offset == 0xc400) {
    uint32_t& word = *storedWord(offset);
    // While bit 8 is set only bit 8 can change.
    word = (word & 0x100) ? (word & ~0x100u) | (value & 0x100) : value;
    return;
  }
  if (offset == 0xe010) {
    uint32_t& word = *storedWord(offset);
    // Low half: write 1 to clear; high half: write 1 to invert.
    word = (word & ~(value & 0xffffu)) ^ (value & 0xffff0000u);
    return;
  }
  if (uint32_t* word = storedWord(offset)) {
    *word = value;
    return;
  }
  if (listed(kIgnoredWordRegisters, offset) || isDmaChannelRegister(offset)) return;
  eeFatal("Unhandled general register %X to write long int to\n", offset);
}

void writeByteToRegisters(uint32_t address, uint32_t value) {
  uint32_t area = address & 0x0f000000;
  if (area != 0) eeFatal("Unhandled register type %X\n", area);
  uint32_t offset = address & 0xffff;
  if (offset != 0xf180) eeFatal("Unhandled general register %X to write byte to\n", offset);
  eePutChar(static_cast<unsigned char>(value));
}

void writeQWordToRegisters(uint32_t offset, const Gpr128*) {
  switch (offset) {
    case 0x4000:  // VIF0 FIFO
    case 0x5000:  // VIF1 FIFO
    case 0x6000:
    case 0x7000:
    case 0x7010:
      return;
    default:
      eeFatal("Unhandled general register %X to write QWord to\n", offset);
  }
}
