#!/usr/bin/env bash
# Processor time (user + system) a second of quorvane-gl showing a model at rest, next to a bare
# wxWidgets + wxGLCanvas program that only clears and swaps on the same 8 ms timer, under one
# virtual X server of their own. Runs take turns (bare, quorvane-gl on each model, and again), so
# a busy spell of the machine falls on both alike; medians of the runs.
#   idle_bench.sh QUORVANE_GL BARE_GL_TIMER MODEL_FILE...
# SECONDS_EACH (default 5) is how long each run is measured; RUNS (default 3) how many of each.
set -u
[ $# -ge 3 ] || { echo "usage: idle_bench.sh QUORVANE_GL BARE_GL_TIMER MODEL_FILE..."; exit 2; }
qv=$(realpath "$1") bare=$(realpath "$2")
shift 2
models=()
for m in "$@"; do models+=("$(realpath "$m")"); done
seconds=${SECONDS_EACH:-5} runs=${RUNS:-3}
work=$(mktemp -d)
pid="" xvfb=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number to us; it never resets, as the
# programs measured come and go.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1200x24 -br -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 -u "$fd" display || { echo "the X server did not start"; exit 1; }
export DISPLAY=":$display"
export QUORVANE_NO_MODAL=1
# No desktop session here: GTK's settings stay in memory.
export GSETTINGS_BACKEND=memory
ticks=$(getconf CLK_TCK)

# Fields 14 and 15 of /proc/PID/stat, counted after the command name's closing parenthesis, which
# may itself hold spaces.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
shown() { [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ]; }

# measure NAME PROGRAM [ARGUMENTS...]: runs the program from its own folder (quorvane-gl reads its
# shaders from the working directory) and appends its processor ms a second to NAME's list.
measure() {
  local name=$1 program=$2; shift 2
  (cd "$(dirname "$program")" && exec "$program" "$@") >"$work/$name.out" 2>&1 &
  pid=$!
  local what deadline
  what="$(basename "$program") $*"
  deadline=$(($(date +%s) + 60))
  until shown; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
      echo "$what: no window shown"
      cat "$work/$name.out"
      exit 1
    fi
    sleep 0.05
  done
  # Let the first frames and the load's aftermath pass before measuring.
  sleep 1
  local t0 t1 s0 s1
  s0=$(date +%s%N) t0=$(cpu_ticks "$pid")
  sleep "$seconds"
  s1=$(date +%s%N) t1=$(cpu_ticks "$pid")
  kill -0 "$pid" 2>/dev/null || { echo "$what: ended while measured"; exit 1; }
  kill "$pid"
  wait "$pid" 2>/dev/null
  pid=""
  awk -v a="$t0" -v b="$t1" -v hz="$ticks" -v s0="$s0" -v s1="$s1" \
    'BEGIN { printf "%.3f\n", (b - a) * 1000 / hz / ((s1 - s0) / 1e9) }' >>"$work/$name.runs"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((r = 0; r < runs; r++)); do
  measure bare "$bare"
  for i in "${!models[@]}"; do measure "gl$i" "$qv" "${models[$i]}"; done
done

bare_ms=$(median <"$work/bare.runs")
printf 'bare wx + wxGLCanvas on an 8 ms timer: %.2f ms of processor a second\n' "$bare_ms"
for i in "${!models[@]}"; do
  gl_ms=$(median <"$work/gl$i.runs")
  printf 'quorvane-gl showing %s: %.2f ms of processor a second\n' "$(basename "${models[$i]}")" "$gl_ms"
  awk -v g="$gl_ms" -v b="$bare_ms" -v m="$(basename "${models[$i]}")" \
    'BEGIN { printf "quorvane-gl / bare (%s): %.2f (target <= 1.5)\n", m, (b > 0 ? g / b : 0) }'
done
