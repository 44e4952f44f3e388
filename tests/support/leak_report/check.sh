#!/usr/bin/env bash
# check.sh PROGRAM DRIVER: under the sanitized tests' own options, with either unwinder, a leak of
# the stand-in driver unloaded before the report stays out of it and a leak of ours is reported;
# and the system's GL leaves every library it loaded loaded when its display goes.
set -u
program=$1 driver=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0
fail() {
  echo "FAIL ($1): $2"
  sed 's/^/  | /' "$out"
  failed=1
}
for unwinder in fast slow; do
  extra=()
  [ "$unwinder" = slow ] && extra=(LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0")
  env "${extra[@]}" "$program" driver "$driver" >"$out" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ] || grep -q "LeakSanitizer" "$out"; then
    fail "$unwinder unwinder" "the unloaded driver's own leak was reported (exit $rc)"
  fi
  env "${extra[@]}" "$program" own >"$out" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ] || ! grep -q "leakOfOurOwn" "$out"; then
    fail "$unwinder unwinder" "a leak of ours was not reported (exit $rc)"
  fi
done
if "$program" gl >"$out" 2>&1; then
  cat "$out"
else
  fail gl "a library that GL loaded was unloaded before the report, or GL did not start"
fi
[ "$failed" -eq 0 ] && echo "leak reports: the unloaded driver's leak kept out, ours reported, with either unwinder"
exit "$failed"
