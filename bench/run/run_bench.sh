#!/usr/bin/env bash
# The README's run command on a built tree against the program it starts: from the script's start
# to the program's start (its own work: the package check, the configure check and the build's
# check that nothing changed), then from there to the program's frame on the screen, for each
# edition on a virtual X server of its own. The figures are medians over the rounds.
#   run_bench.sh SCRIPTS_FOLDER QUORVANE QUORVANE_GL SAMPLE
# ROUNDS (default 7) is how many rounds.
set -u
[ $# -eq 4 ] || { echo "usage: run_bench.sh SCRIPTS_FOLDER QUORVANE QUORVANE_GL SAMPLE"; exit 2; }
scripts=$1 qv=$2 gl=$3 sample=$4 rounds=${ROUNDS:-7}
aim_ms=1500

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
read -r -t 30 -u "$fd" display || { echo "the X server did not start"; exit 1; }
export DISPLAY=":$display" QUORVANE_NO_MODAL=1 GSETTINGS_BACKEND=memory

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# A pause without a process of its own, so the waits below cost no more than they measure.
pause() { read -r -t 0.002 -u "$fd" _ || :; }
shown() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }

# one TITLE PROGRAM COMMAND...: runs the command, takes the moment its process becomes PROGRAM
# and the moment PROGRAM's frame shows, closes it and prints both spans in ms.
one() {
  local title=$1 program=$2; shift 2
  local t0 t1 t2 pid
  t0=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until [ /proc/$pid/exe -ef "$program" ]; do
    kill -0 $pid 2>/dev/null || { echo "the command ended before the program started: $*" >&2; return 1; }
    pause
  done
  t1=$(now_ms)
  until shown "^$title\$"; do pause; done
  t2=$(now_ms)
  kill $pid; wait $pid 2>/dev/null
  echo $((t1 - t0)) $((t2 - t1))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for edition in quorvane quorvane-gl; do
  if [ $edition = quorvane ]; then program=$qv title="Quorvane 0.3" args=("$sample")
  else program=$gl title="Quorvane 0.1 alpha 1" args=(--gl "$sample"); fi
  own=() start=()
  one "$title" "$program" bash "$scripts/run.sh" "${args[@]}" >/dev/null  # the tree is built
  for ((r = 0; r < rounds; r++)); do
    read -r a b < <(one "$title" "$program" bash "$scripts/run.sh" "${args[@]}") || exit 1
    own+=("$a") start+=("$b")
  done
  own_ms=$(printf '%s\n' "${own[@]}" | median)
  start_ms=$(printf '%s\n' "${start[@]}" | median)
  printf '%-12s the run command'\''s own work %5d ms (%s), the program'\''s own start %5d ms: %.2f times it; aimed at: at most %d ms\n' \
    "$edition" "$own_ms" "$(printf '%s ' "${own[@]}" | sed 's/ $//')" "$start_ms" \
    "$(awk -v a="$own_ms" -v b="$start_ms" 'BEGIN{print a / b}')" "$aim_ms"
done
