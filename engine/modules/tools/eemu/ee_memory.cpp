/*
 * Holds the slow paths that the inline accessors in ee_memory.h take when an access is not wholly
 * inside main RAM, and the quadword accessors in full. A slow path first answers its fixed
 * addresses and the register space, then falls back to readBytes or writeBytes. Their locate maps
 * the address to main RAM or the scratchpad and ends in eeFatal for anything else. Byte copies
 * wrap at the end of the block.
 */
#include "eemu/ee_memory.h"

#include <algorithm>

#include "eemu/ee_console.h"

namespace {

// Example: 0x20001000 and 0x80001000 pass, while 0x70000000 (scratchpad) and 0x10000000
// (registers) fail.
bool isRamAddress(uint32_t a) {
  return (a & kRamSelectMask) == 0;
}
bool isScratchpadAddress(uint32_t a) {
  // Matches 0x70000000 to 0x70003fff; the low 14 bits are the offset.
  return (a & ~kScratchpadOffsetMask) == kScratchpadBase;
}

// 0x10000000-0x12ffffff and 0xb0000000-0xb2ffffff: answered by the register stubs.
bool isRegisterSpace(uint32_t a) {
  uint32_t low = a & 0x0fffffff;
  uint32_t top = a >> 28;
  return (top == 0x1 || top == 0xb) && low < 0x03000000;
}

// Bits 24-27: 0 for 0x10xxxxxx and 0xb0xxxxxx (kEeArea), 0x01000000 for 0x11xxxxxx (kVuArea),
// 0x02000000 for 0x12xxxxxx.
uint32_t registerArea(uint32_t a) {
  return a & 0x0f000000;
}
constexpr uint32_t kEeArea = 0;
constexpr uint32_t kVuArea = 0x01000000;
uint32_t registerOffset(uint32_t a) {
  // Only the low 16 bits, so 0x1000f430 and 0xb000f430 name the same stub offset 0xf430.
  return a & 0xffff;
}

// The block holding `address` and its offset there; the same tests as translateAddress.
struct Location {
  uint8_t* block;
  uint32_t mask;
  uint32_t offset;
};

Location locate(uint32_t address) {
  if (isRamAddress(address)) return {eeMemory.ram.data(), kRamOffsetMask, address & kRamOffsetMask};
  if (isScratchpadAddress(address)) {
    return {eeMemory.scratchpad.data(), kScratchpadOffsetMask, address & kScratchpadOffsetMask};
  }
  uint32_t top = address >> 28;
  // This range reaches 0x04000000, wider than isRegisterSpace, so 0x13000000 to 0x13ffffff also
  // gets the register message.
  if ((top == 0x1 || top == 0xb) && (address & 0x0fffffff) < 0x04000000) {
    eeFatal("Error: trying to directly access the registers memory !\n");
  }
  eeFatal("Access to unmapped memory %X\n", address);
}

// Bytes past the end of the block continue at its start, as often as n needs.
void readBytes(uint32_t address, void* out, uint32_t n) {
  Location at = locate(address);
  auto* dst = static_cast<uint8_t*>(out);
  while (n > 0) {
    // Example: scratchpad offset 0x3ffe with n = 4 copies two bytes there, then two from offset 0,
    // since offset is reset after the first chunk.
    uint32_t chunk = std::min(n, at.mask + 1 - at.offset);
    std::memcpy(dst, at.block + at.offset, chunk);
    dst += chunk;
    n -= chunk;
    at.offset = 0;
  }
}

void writeBytes(uint32_t address, const void* in, uint32_t n) {
  Location at = locate(address);
  auto* src = static_cast<const uint8_t*>(in);
  while (n > 0) {
    uint32_t chunk = std::min(n, at.mask + 1 - at.offset);
    std::memcpy(at.block + at.offset, src, chunk);
    src += chunk;
    n -= chunk;
    at.offset = 0;
  }
}

// The failure for an access the register space does not answer, by area.
[[noreturn]] void unhandledRegisterType(uint32_t address) {
  // Prints the area bits, so a VU-area address shows as 1000000.
  eeFatal("Unhandled register type %X\n", registerArea(address));
}

}  // namespace

uint8_t* translateAddress(uint32_t address) {
  Location at = locate(address);
  return at.block + at.offset;
}

void eemu_detail::readTranslatedSlow(uint32_t address, void* out, uint32_t n) {
  readBytes(address, out, n);
}
void eemu_detail::writeTranslatedSlow(uint32_t address, const void* in, uint32_t n) {
  writeBytes(address, in, n);
}

namespace eemu_detail {

uint8_t fetchByteSlow(uint32_t address) {
  if (isRegisterSpace(address)) {
    if (registerArea(address) != kEeArea) unhandledRegisterType(address);
    eeFatal("Unhandled general register %X to fetch byte from\n", registerOffset(address));
  }
  // Checked after the register space; these addresses and every address from 0xff000000 read as 0.
  if (address == 0x1f402005 || address == 0x3c1a8001 || address == 0x40196800 || address == 0xbf80146e ||
      address >= 0xff000000) {
    return 0;
  }
  uint8_t v;
  readBytes(address, &v, 1);
  return v;
}

uint16_t fetchHalfWordSlow(uint32_t address) {
  if (address == 0xbf803800) return 0x000a;
  // Like fetchByteSlow, an EE-area register read ends in eeFatal here; only word reads reach the
  // stubs.
  if (isRegisterSpace(address)) {
    if (registerArea(address) != kEeArea) unhandledRegisterType(address);
    eeFatal("Unhandled general register %X to fetch word from\n", registerOffset(address));
  }
  uint16_t v;
  readBytes(address, &v, 2);
  return v;
}

uint32_t fetchWordSlow(uint32_t address) {
  if (address == 0xbf80141c || address == 0xbc0003c0) return 0;
  // Every register area goes to the stub with the full address, whereas the word and quadword
  // write paths pass registerOffset.
  if (isRegisterSpace(address)) return fetchWordFromRegisters(address);
  uint32_t v;
  readBytes(address, &v, 4);
  return v;
}

void writeByteSlow(uint32_t address, uint32_t value) {
  if (isRegisterSpace(address)) {
    writeByteToRegisters(address, value);
    return;
  }
  uint8_t v = static_cast<uint8_t>(value);
  writeBytes(address, &v, 1);
}

void writeHalfWordSlow(uint32_t address, uint32_t value) {
  if (address == 0xba000004 || address == 0xba000008 || (address >= 0xbf800000 && address <= 0xbf80ffff))
    return;
  if (isRegisterSpace(address)) {
    if (registerArea(address) != kEeArea) unhandledRegisterType(address);
    eeFatal("Unhandled general register %X to write half word to\n", registerOffset(address));
  }
  uint16_t v = static_cast<uint16_t>(value);
  writeBytes(address, &v, 2);
}

void writeWordSlow(uint32_t address, uint32_t value) {
  if (address == 0xbc0003e0 || address == 0xbf80141c || address >= 0xff000000) return;
  if (isRegisterSpace(address)) {
    if (registerArea(address) != kEeArea) unhandledRegisterType(address);
    writeWordToRegisters(registerOffset(address), value);
    return;
  }
  writeBytes(address, &value, 4);
}

void writeLongIntSlow(uint32_t address, uint64_t value) {
  if (isRegisterSpace(address)) {
    // Only the EE area is kept, and only the low 32 bits at the one offset; writes to other areas
    // are dropped rather than fatal, unlike writeWordSlow.
    if (registerArea(address) == kEeArea)
      writeWordToRegisters(registerOffset(address), static_cast<uint32_t>(value));
    return;
  }
  writeBytes(address, &value, 8);
}

}  // namespace eemu_detail

void fetchQWord(uint32_t address, Gpr128* target) {
  if (eemu_detail::inRam(address, 16)) [[likely]] {
    // Gpr128 declares upper before lower, so the halves are copied one by one to keep lower at the
    // lower address.
    std::memcpy(&target->lower, eemu_detail::ram(address), 8);
    std::memcpy(&target->upper, eemu_detail::ram(address) + 8, 8);
    return;
  }
  if (isRegisterSpace(address)) eeFatal("Unsupported fetchQWordFromRegisters\n");
  uint64_t halves[2];
  readBytes(address, halves, 16);
  target->lower = halves[0];
  target->upper = halves[1];
}

void fetchVector(uint32_t address, Vu0Vector* target) {
  if (eemu_detail::inRam(address, 16)) [[likely]] {
    // f[0] to f[3] lie in memory order, so one copy of 16 bytes fills the vector.
    std::memcpy(target->f, eemu_detail::ram(address), 16);
    return;
  }
  if (isRegisterSpace(address)) eeFatal("Unsupported fetchQWordFromRegisters\n");
  readBytes(address, target->f, 16);
}

void writeQWord(uint32_t address, const Gpr128* source) {
  if (eemu_detail::inRam(address, 16)) [[likely]] {
    std::memcpy(eemu_detail::ram(address), &source->lower, 8);
    std::memcpy(eemu_detail::ram(address) + 8, &source->upper, 8);
    return;
  }
  if (isRegisterSpace(address)) {
    uint32_t area = registerArea(address);
    if (area == kEeArea) {
      writeQWordToRegisters(registerOffset(address), source);
    } else if (area != kVuArea) {
      unhandledRegisterType(address);
    }
    return;
  }
  uint64_t halves[2] = {source->lower, source->upper};
  writeBytes(address, halves, 16);
}
