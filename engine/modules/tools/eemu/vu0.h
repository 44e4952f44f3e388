#pragma once
// VU0, the Emotion Engine's coprocessor 2: the macro instructions that the interpreter meets
// (COP2) and the micro programs that VCALLMS runs to their end in the VU0's own memory.
// Arithmetic is IEEE single precision on the host, rounded at every operation.

#include <cstdint>

// A micro program that runs this many pairs without ending is a fault in the program.
constexpr int kVu0MicroPairLimit = 1 << 20;

// Macro mode, by rs (bits 21-25), then by bits 0-5, then by the word AND 0x7c3.
void executeCop2(uint32_t word);
void executeCop2Special1(uint32_t word);
void executeCop2Special2(uint32_t word);

// Micro mode. Micro-memory offsets wrap at its 4 KiB, as the VU0's own addresses do.
void runVu0Micro(int32_t startOffset);
void stepVu0Micro();
void executeVu0Upper(uint32_t word);
void executeVu0Lower(uint32_t word);
void updateMacFlags(float value, int field);
