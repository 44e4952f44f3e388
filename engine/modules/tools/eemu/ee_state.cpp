/*
 * Defines the two process-wide objects and sizes or empties their memory blocks.
 */
#include "eemu/ee_state.h"

EeState eeState;
EeMemory eeMemory;

void EeMemory::allocate() {
  ram.reset(static_cast<int32_t>(kRamSize));
  scratchpad.reset(static_cast<int32_t>(kScratchpadSize));
}

void EeMemory::release() {
  ram.clear();
  scratchpad.clear();
}
