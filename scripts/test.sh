#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the main build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each reader's fuzz target for a bounded time.
# Every stage runs whatever the one before it gave; the command fails when any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

bash scripts/install-deps.sh || exit 1

jobs=$(nproc)
failed=()
# stage NAME COMMAND...: runs one stage, keeping its name when it fails.
stage() {
  local name=$1; shift
  "$@" || { failed+=("$name"); echo "FAILED: $name"; }
}
# run_build <build folder> <cmake options...>; SOURCE names another source folder than the top. A
# new folder builds with Ninja, as the run command's does; one configured before keeps its own
# generator. Only what the compiler says is shown.
run_build() {
  local dir=$1; shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "${SOURCE:-.}" -B "$dir" "${generator[@]}" "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" 2>&1 |
    grep -v -E '^\[ *[0-9]+(%|/[0-9]+)\]|^ninja: no work|^Consolidate|^Scanning|^Built target|^make'
  test "${PIPESTATUS[0]}" -eq 0
}
# The sanitized programs carry their own options, the leak suppressions among them.
sanitized_tests() {
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L unit -LE nosan
}
fuzz_tests() {
  ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
  local status=$?
  grep -h " inputs/s" build/fuzz/Testing/Temporary/LastTest.log
  return $status
}

# Main build: unit, drawing and program tests.
stage "main build" run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "main tests" ctest --test-dir build/release --output-on-failure -j "$jobs" -LE bench

# The readers, and the emulator with them, configure and build on their own, without the programs
# and their graphics libraries.
for module in formats eemu; do
  SOURCE="engine/modules/tools/$module" stage "$module alone" run_build "build/alone/$module" -DCMAKE_BUILD_TYPE=Debug
done

# The same unit tests with the sanitizers (the programs themselves are covered above).
stage "sanitizer build" run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_APPS=OFF \
  -DQUORVANE_BENCH=OFF
stage "sanitizer tests" sanitized_tests

# Fuzz targets, seeded by the fixture writers.
CC=clang CXX=clang++ stage "fuzz build" run_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON
stage "fuzz runs" fuzz_tests

if ((${#failed[@]})); then
  printf 'These stages failed: %s\n' "$(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')"
  exit 1
fi
echo "Every stage passed."
