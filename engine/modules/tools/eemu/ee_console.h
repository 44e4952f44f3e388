#pragma once
// What the emulator says on standard output: the emulated program's characters and SYSCALL
// lines, and the one line that ends the process when something is not accepted.

// Prints the line, flushes standard output and ends the process with exit code 1.
[[noreturn]] void eeFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the process with exit code 1 after flushing what was printed, saying nothing more.
[[noreturn]] void eeExitSilently();
void eePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void eePutChar(int c);
