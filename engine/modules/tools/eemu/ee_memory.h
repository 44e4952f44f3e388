#pragma once
// The typed accessors through which every emulated load and store passes, and the address
// translation behind them. Emulated memory is little-endian and needs no alignment. An access
// whose bytes run past the end of `ram` or `scratchpad` continues at the start of the same
// block, so no host memory outside the blocks is ever touched.

#include <cstdint>
#include <cstring>

#include "eemu/ee_state.h"

// Bits that are 0 in every main-RAM mirror (0x0, 0x2, 0x8 and 0xa followed by 0x0000000 to
// 0x1ffffff) and set somewhere in every other address.
constexpr uint32_t kRamSelectMask = 0x5e000000;
constexpr uint32_t kRamOffsetMask = kRamSize - 1;
constexpr uint32_t kScratchpadBase = 0x70000000;
constexpr uint32_t kScratchpadOffsetMask = kScratchpadSize - 1;

// Host location of the addressed byte in `ram` or `scratchpad`; fatal for any other address.
uint8_t* translateAddress(uint32_t address);
// Move n bytes at the location translateAddress gives, continuing at the start of the block
// where they run past its end. No register stubs.
inline void readTranslated(uint32_t address, void* out, uint32_t n);
inline void writeTranslated(uint32_t address, const void* in, uint32_t n);

// The register stubs (hardware-register space only).
uint32_t fetchWordFromRegisters(uint32_t address);
void writeByteToRegisters(uint32_t address, uint32_t value);
void writeWordToRegisters(uint32_t offset, uint32_t value);
void writeQWordToRegisters(uint32_t offset, const Gpr128* source);

namespace eemu_detail {
// Whether `address` is main RAM with all n bytes inside the block. Main RAM is disjoint from
// every special address and from the register space, so testing it first gives the same
// result as the accessors' own order of tests.
// With the select bits clear the masked address is the offset; with any set it is too large.
inline bool inRam(uint32_t address, uint32_t n) {
  return (address & (kRamSelectMask | kRamOffsetMask)) <= kRamSize - n;
}
inline uint8_t* ram(uint32_t address) {
  return eeMemory.ram.data() + (address & kRamOffsetMask);
}
[[gnu::cold]] uint8_t fetchByteSlow(uint32_t address);
[[gnu::cold]] uint16_t fetchHalfWordSlow(uint32_t address);
[[gnu::cold]] uint32_t fetchWordSlow(uint32_t address);
[[gnu::cold]] void writeByteSlow(uint32_t address, uint32_t value);
[[gnu::cold]] void writeHalfWordSlow(uint32_t address, uint32_t value);
[[gnu::cold]] void writeWordSlow(uint32_t address, uint32_t value);
[[gnu::cold]] void writeLongIntSlow(uint32_t address, uint64_t value);
void readTranslatedSlow(uint32_t address, void* out, uint32_t n);
void writeTranslatedSlow(uint32_t address, const void* in, uint32_t n);
}  // namespace eemu_detail

inline uint8_t fetchByte(uint32_t address) {
  if (eemu_detail::inRam(address, 1)) [[likely]]
    return *eemu_detail::ram(address);
  return eemu_detail::fetchByteSlow(address);
}
inline uint16_t fetchHalfWord(uint32_t address) {
  if (eemu_detail::inRam(address, 2)) [[likely]] {
    uint8_t* p = eemu_detail::ram(address);
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return eemu_detail::fetchHalfWordSlow(address);
}
// Instruction fetch follows the same rules.
inline uint32_t fetchWord(uint32_t address) {
  if (eemu_detail::inRam(address, 4)) [[likely]] {
    uint8_t* p = eemu_detail::ram(address);
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return eemu_detail::fetchWordSlow(address);
}
void fetchQWord(uint32_t address, Gpr128* target);
void fetchVector(uint32_t address, Vu0Vector* target);

inline void writeByte(uint32_t address, uint32_t value) {
  if (eemu_detail::inRam(address, 1)) [[likely]] {
    uint8_t* p = eemu_detail::ram(address);
    *p = static_cast<uint8_t>(value);
    return;
  }
  eemu_detail::writeByteSlow(address, value);
}
inline void writeHalfWord(uint32_t address, uint32_t value) {
  if (eemu_detail::inRam(address, 2)) [[likely]] {
    uint8_t* p = eemu_detail::ram(address);
    uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
    return;
  }
  eemu_detail::writeHalfWordSlow(address, value);
}
inline void writeWord(uint32_t address, uint32_t value) {
  if (eemu_detail::inRam(address, 4)) [[likely]] {
    uint8_t* p = eemu_detail::ram(address);
    std::memcpy(p, &value, 4);
    return;
  }
  eemu_detail::writeWordSlow(address, value);
}
inline void writeLongInt(uint32_t address, uint64_t value) {
  if (eemu_detail::inRam(address, 8)) [[likely]] {
    uint8_t* p = eemu_detail::ram(address);
    std::memcpy(p, &value, 8);
    return;
  }
  eemu_detail::writeLongIntSlow(address, value);
}
void writeQWord(uint32_t address, const Gpr128* source);

inline void readTranslated(uint32_t address, void* out, uint32_t n) {
  if (n <= kRamSize && eemu_detail::inRam(address, n)) [[likely]] {
    std::memcpy(out, eemu_detail::ram(address), n);
    return;
  }
  eemu_detail::readTranslatedSlow(address, out, n);
}
inline void writeTranslated(uint32_t address, const void* in, uint32_t n) {
  if (n <= kRamSize && eemu_detail::inRam(address, n)) [[likely]] {
    std::memcpy(eemu_detail::ram(address), in, n);
    return;
  }
  eemu_detail::writeTranslatedSlow(address, in, n);
}
