// SYSCALL, BREAK (the hook call) and the instructions that do nothing here.

#include "eemu/ee_console.h"
#include "eemu/ee_ops.h"

namespace ee_ops {

void SYSCALL(EeFields) {
  int32_t number = static_cast<int32_t>(regLow(3));
  eePrint("SYSCALL[%d]\n", number);
  if (number == 122) {
    reg(2) = 255;
    return;
  }
  if (number == 117) eePrint("PRINT!\n");
  // There is no exception vector: execution goes on at address 0.
  uint32_t at = eeState.pc - 4;
  eeState.cop0[13] = 0x20;
  eeState.cop0[14] = signExtend32(at);
  eeState.pc = 0;
}

// A code that names no installed hook is an encoding the emulator does not accept.
void BREAK(EeFields f) {
  uint32_t code = (f.word >> 6) & 0xfffff;
  uint32_t count = eeState.kh1HookCount < kEeHookCapacity ? eeState.kh1HookCount : kEeHookCapacity;
  if (code >= count || eeState.kh1HookTable[code].callback == nullptr)
    eeFatal("Unknown BREAK code %X!\n", code);
  eeState.kh1HookTable[code].callback();
  eeState.pc = regLow(31);
}

void SYNC(EeFields) {}
void CACHE(EeFields) {}

}  // namespace ee_ops
