#include "eemu/ee_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void eeFatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  eeExitSilently();
}

// _Exit, not exit: the failure can come from deep inside a user-interface callback, where
// running the static destructors of the whole program is not safe.
void eeExitSilently() {
  std::fflush(stdout);
  std::_Exit(1);
}

void eePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void eePutChar(int c) {
  std::putchar(c);
}
