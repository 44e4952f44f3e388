// Stands in for a system GL driver: a library loaded at run time, built without frame pointers,
// that leaks a block of its own and is unloaded when its display closes, before the leak report.

#include <cstdlib>

namespace {
// Where the block is held until it is lost, on purpose, as the system's driver loses its own.
void* volatile lost = nullptr;

__attribute__((noinline)) void loseBlock() {
  lost = std::realloc(nullptr, 128);
  lost = nullptr;
}
}  // namespace

extern "C" void standinDriverLeak() {
  loseBlock();
}
