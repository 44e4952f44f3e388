#!/usr/bin/env bash
# Both programs measured against what their work needs at the least, on one virtual X server of
# their own:
# - on a large generated archive, first frame and peak resident memory against a floor program
#   that reads, inflates, expands and uploads the same textures, keeps them and draws them, and
#   against an empty window; the peak once the view has opened the archive a second time;
# - at rest on the sample, processor time against a bare program drawing on the same loop
#   (quorvane: every idle event; quorvane-gl: its 8 ms timer), the two side by side on a second
#   X server each and measured over the same seconds, as the machine's load changes from one
#   second to the next;
# - the load of the archive alone against zlib's inflate of it, each in a process of its own.
# Every run of a round is made in turn and the rounds follow each other, so a busy spell of the
# machine falls on all alike; the figures are medians over the rounds, of ratios taken within a
# round.
#   open_bench.sh WORK QUORVANE QUORVANE_GL SAMPLE FLOOR BARE BARE_TIMER PROBE DROPPER WRITER
# ROUNDS (default 7) is how many rounds; REST_SECONDS (default 5) how long a rest is measured.
set -u
[ $# -eq 10 ] || {
  echo "usage: open_bench.sh WORK QUORVANE QUORVANE_GL SAMPLE FLOOR BARE BARE_TIMER PROBE DROPPER WRITER"
  exit 2
}
work=$1 qv=$2 gl=$3 sample=$4 floor=$5 bare=$6 timer=$7 probe=$8 dropper=$9 writer=${10}
rounds=${ROUNDS:-7} rest=${REST_SECONDS:-5}
mkdir -p "$work"
work=$(realpath "$work")
archive="$work/large.FFB" map="$work/large.map" refused="$work/not-a-model.FFB"
facts=$("$writer" "$archive" "$map") || { echo "could not write the archive"; exit 1; }
texel_bytes=$(sed -n 's/.*texel_bytes=\([0-9]*\).*/\1/p' <<<"$facts")
archive_bytes=$(sed -n 's/.*archive_bytes=\([0-9]*\).*/\1/p' <<<"$facts")
echo "not a model" >"$refused"

# A server picks a free display itself and writes its number to us; it never resets, as the
# programs measured come and go.
servers=()
trap 'kill "${servers[@]}" 2>/dev/null; rm -f "$archive"' EXIT
# start_server: one more server; its display goes to `started`.
start_server() {
  local fd number
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1600x1200x24 -br -nolisten tcp -noreset >>"$work/xvfb.log" 2>&1 &
  servers+=($!)
  read -r -t 30 -u "$fd" number || { echo "the X server did not start"; exit 1; }
  started=":$number"
}
start_server
export DISPLAY=$started
start_server
side_display=$started
export QUORVANE_NO_MODAL=1
# No desktop session here: GTK's settings stay in memory.
export GSETTINGS_BACKEND=memory

# quorvane-gl's view on the screen, inside its frame at 50,50 below the tool bar.
gl_view=(--view 60 135 430 220)

# Every program starts in quorvane-gl's folder, where it reads its Cg files.
cd "$(dirname "$gl")" || exit 1

# run NAME PROBE_ARGUMENTS...: one launch through the probe; each field it prints goes to the list
# NAME.FIELD. What the program and the probe say goes to NAME.log (the refused drop is reported).
run() {
  local name=$1; shift
  local line
  line=$("$probe" "$@" 2>>"$work/$name.log") || { echo "$name: the probe failed:"; cat "$work/$name.log"; exit 1; }
  for pair in $line; do echo "${pair#*=}" >>"$work/$name.${pair%%=*}"; done
}
# side NAME_A NAME_B ARGUMENTS_A ARGUMENTS_B: two programs at rest at once, B on the second
# server, each measured over the same seconds from a time after both are on screen; the last two
# name arrays of probe arguments.
side() {
  local -n first=$3 second=$4
  local from a b
  from=$(awk -v t="$(date +%s.%N)" 'BEGIN { printf "%.3f", t + 6 }')
  run "$1" --rest "$rest" --from "$from" "${first[@]}" &
  a=$!
  DISPLAY=$side_display run "$2" --rest "$rest" --from "$from" "${second[@]}" &
  b=$!
  wait "$a" && wait "$b" || exit 1
}
# load NAME WRITER_MODE: the load alone in a process of its own.
load() {
  local ms
  ms=$("$writer" "$2" "$archive" | sed -n 's/load_ms=//p')
  [ -n "$ms" ] || { echo "$1: the load failed"; exit 1; }
  echo "$ms" >>"$work/$1.load_ms"
}

rm -f "$work"/*.log "$work"/*.first_frame_ms "$work"/*.peak_rss_kib "$work"/*.rest_cpu_ms "$work"/*.reopen_peak_rss_kib \
  "$work"/*.load_ms
# One launch of each first, to fill the file caches.
run warm clear "$bare"
run warm model "$floor" "$archive" "$map"
run warm model "$qv" "$archive"
run warm "${gl_view[@]}" model "$gl" "$archive"
rm -f "$work"/warm.*

reopen=(--reopen "$dropper" "$refused" "$archive")
qv_rest=(model "$qv" "$sample") idle_bare=(clear "$bare" idle)
gl_rest=("${gl_view[@]}" model "$gl" "$sample") timer_bare=("${gl_view[@]}" clear "$timer")
for ((r = 0; r < rounds; r++)); do
  run empty clear "$bare"
  run floor model "$floor" "$archive" "$map"
  run qv "${reopen[@]}" model "$qv" "$archive"
  run gl_empty "${gl_view[@]}" clear "$bare" gl
  run gl_floor "${gl_view[@]}" model "$floor" gl "$archive" "$map"
  run gl "${gl_view[@]}" "${reopen[@]}" model "$gl" "$archive"
  side qv_rest idle_bare qv_rest idle_bare
  side gl_rest timer_bare gl_rest timer_bare
  # The loads are short: three turns a round.
  for _ in 1 2 3; do
    load zlib --zlib
    load qv_load --load
    load gl_load --gl-load
  done
done

# median LIST: the median of the values in a list.
median() { sort -g "$work/$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# ratios OUT EXPRESSION LIST...: OUT gets, round by round, the expression (of a, b, c... the lists'
# values of that round).
ratios() {
  local out=$1 expression=$2; shift 2
  paste "${@/#/$work/}" | awk -v OFS=' ' "{ a = \$1; b = \$2; c = \$3; d = \$4; print $expression }" >"$work/$out"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# texels LIST EMPTY_LIST: peaks above the empty window's, in texel bytes.
texels() { ratios "$1.texels" "(a - b) * 1024 / $texel_bytes" "$2" "$3"; }

for e in qv gl; do
  p=""
  [ $e = gl ] && p=gl_
  ratios "$e.first_over_floor" "a / b" "$e.first_frame_ms" "${p}floor.first_frame_ms"
  ratios "$e.first_over_floor_above_empty" "(a - c) / (b - c)" "$e.first_frame_ms" "${p}floor.first_frame_ms" \
    "${p}empty.first_frame_ms"
  texels "$e" "$e.peak_rss_kib" "${p}empty.peak_rss_kib"
  texels "${p}floor" "${p}floor.peak_rss_kib" "${p}empty.peak_rss_kib"
  ratios "$e.peak_over_floor" "(a - c) / (b - c)" "$e.peak_rss_kib" "${p}floor.peak_rss_kib" "${p}empty.peak_rss_kib"
  ratios "$e.reopen" "b / a" "$e.peak_rss_kib" "$e.reopen_peak_rss_kib"
  ratios "$e.reopen_above_empty" "(b - c) / (a - c)" "$e.peak_rss_kib" "$e.reopen_peak_rss_kib" \
    "${p}empty.peak_rss_kib"
  ratios "$e.load_over_zlib" "a / b" "${e}_load.load_ms" zlib.load_ms
done
ratios qv.rest_over_bare "a / b" qv_rest.rest_cpu_ms idle_bare.rest_cpu_ms
ratios gl.rest_over_bare "a / b" gl_rest.rest_cpu_ms timer_bare.rest_cpu_ms

# verdict VALUE TARGET: whether a figure meets its target.
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "not met") }'; }
line() { printf '  %-56s %s (target <= %s: %s)\n' "$1" "$2" "$3" "$(verdict "$2" "$3")"; }
info() { printf '  %-56s %s\n' "$1" "$2"; }
fmt() { awk -v v="$1" 'BEGIN { printf "%.2f", v }'; }

printf 'archive: %.1f MiB inflated, %.1f MiB of texels; medians of %d rounds\n' \
  "$(awk -v b="$archive_bytes" 'BEGIN { print b / 1048576 }')" \
  "$(awk -v b="$texel_bytes" 'BEGIN { print b / 1048576 }')" "$rounds"
for e in qv gl; do
  if [ $e = qv ]; then
    name=quorvane p="" first_target=1.2 rest_name="bare program redrawing on every idle event"
  else
    name=quorvane-gl p=gl_ first_target=1.1 rest_name="bare program redrawing on the 8 ms timer"
  fi
  echo
  echo "$name:"
  info "first frame, ms: $name / floor / empty window" \
    "$(median $e.first_frame_ms) / $(median ${p}floor.first_frame_ms) / $(median ${p}empty.first_frame_ms)"
  line "first frame / floor program's" "$(fmt "$(median $e.first_over_floor)")" $first_target
  info "  above the empty window's: / floor program's" "$(fmt "$(median $e.first_over_floor_above_empty)")"
  info "peak resident, MiB: $name / floor / empty window" \
    "$(mib "$(median $e.peak_rss_kib)") / $(mib "$(median ${p}floor.peak_rss_kib)") / $(mib "$(median ${p}empty.peak_rss_kib)")"
  line "peak resident above the empty window, in texel bytes" "$(fmt "$(median $e.texels)")" 2.3
  info "  the floor program's, in texel bytes" "$(fmt "$(median ${p}floor.texels)")"
  info "  above the empty window: / floor program's" "$(fmt "$(median $e.peak_over_floor)")"
  info "processor ms a second at rest on the sample: $name / bare" \
    "$(median ${e}_rest.rest_cpu_ms) / $(median $([ $e = qv ] && echo idle_bare || echo timer_bare).rest_cpu_ms)"
  line "at rest / $rest_name" "$(fmt "$(median $e.rest_over_bare)")" 1.3
  info "load in a fresh process, ms: $name / zlib's inflate" \
    "$(median ${e}_load.load_ms) / $(median zlib.load_ms)"
  line "load / zlib's inflate of the same bytes" "$(fmt "$(median $e.load_over_zlib)")" 1.0
  info "peak after a second open of the archive, MiB" "$(mib "$(median $e.reopen_peak_rss_kib)")"
  line "peak after the second open / after the first" "$(fmt "$(median $e.reopen)")" 1.1
  info "  above the empty window: second / first" "$(fmt "$(median $e.reopen_above_empty)")"
done
