// Linked into every sanitized test program.
//
// A leak report names the library of each frame by where it lay in memory, looked up when the
// report is made, at exit. A GL driver is unloaded when its display closes, well before that, and
// the frames it leaves name no library at all: no suppression can match them, so the driver's own
// leaks would be counted as ours. Here dlclose keeps every library loaded until the process ends,
// so each frame keeps its library's name however far the stack was unwound.
//
// The options every sanitized test runs with are the programs' own, so that a test run by hand
// reports as the test command does; options in the environment still come after them.

extern "C" {

int dlclose(void*) {
  return 0;
}

const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=0";
}
const char* __ubsan_default_options() {
  return "print_stacktrace=1";
}
const char* __lsan_default_options() {
  return "suppressions=" QUORVANE_LSAN_SUPPRESSIONS;
}
}
