#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the main build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each reader's fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# run_build <build folder> <cmake options...>; SOURCE names another source folder than the top.
run_build() {
  local dir=$1; shift
  cmake -S "${SOURCE:-.}" -B "$dir" -G "Unix Makefiles" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" 2>&1 | grep -v -E '^\[ *[0-9]+%\]|^Consolidate|^Scanning|^Built target|^make' || true
  test "${PIPESTATUS[0]}" -eq 0
}

# Main build: unit, drawing and program tests.
run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/release --output-on-failure -j "$jobs" -LE bench

# The readers, and the emulator with them, configure and build on their own, without the programs
# and their graphics libraries.
for module in formats eemu; do
  SOURCE="engine/modules/tools/$module" run_build "build/alone/$module" -DCMAKE_BUILD_TYPE=Debug
done

# The same unit tests with the sanitizers (the programs themselves are covered above).
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_APPS=OFF -DQUORVANE_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L unit -LE nosan

# Fuzz targets, seeded by the fixture writers.
CC=clang CXX=clang++ run_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
grep -h " inputs/s" build/fuzz/Testing/Temporary/LastTest.log
