#!/usr/bin/env bash
# Launch to first frame and peak resident memory of quorvane on a large generated archive, next to
# a bare wxWidgets + wxGLCanvas program, under one virtual X server of their own, and the load of
# the archive alone in a process of its own; medians of three runs of each, after one launch of
# each program that fills the file caches.
#   open_bench.sh QUORVANE BARE PROBE WRITER WORK_FOLDER
set -u
qv=$1 bare=$2 probe=$3 writer=$4 work=$5
mkdir -p "$work"
archive="$work/large.FFB"
facts=$("$writer" "$archive") || { echo "could not write the archive"; exit 1; }
archive_bytes=$(sed -n 's/.*archive_bytes=\([0-9]*\).*/\1/p' <<<"$facts")
texel_bytes=$(sed -n 's/.*texel_bytes=\([0-9]*\).*/\1/p' <<<"$facts")

# The server picks a free display itself and writes its number to us; it never resets, as the
# programs measured come and go.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1200x24 -br -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
read -r -t 30 -u "$fd" display || { echo "the X server did not start"; exit 1; }
export DISPLAY=":$display"
export QUORVANE_NO_MODAL=1

# launch NAME MODE PROGRAM [ARGUMENTS...]: appends "first_ms peak_kib" to NAME's list.
launch() {
  local name=$1; shift
  local line
  line=$("$probe" "$@") || { echo "$name: no first frame"; exit 1; }
  sed -n 's/first_frame_ms=\([0-9]*\) peak_rss_kib=\([0-9]*\)/\1 \2/p' <<<"$line" >>"$work/$name.runs"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

rm -f "$work"/*.runs
launch warm clear "$bare"
launch warm model "$qv" "$archive"
for _ in 1 2 3; do
  launch bare clear "$bare"
  launch quorvane model "$qv" "$archive"
  "$writer" --load "$archive" | sed -n 's/load_ms=//p' >>"$work/load.runs"
done
load_ms=$(median <"$work/load.runs")
bare_ms=$(cut -d' ' -f1 "$work/bare.runs" | median)
bare_kib=$(cut -d' ' -f2 "$work/bare.runs" | median)
qv_ms=$(cut -d' ' -f1 "$work/quorvane.runs" | median)
qv_kib=$(cut -d' ' -f2 "$work/quorvane.runs" | median)

awk -v ab="$archive_bytes" -v tb="$texel_bytes" -v load="$load_ms" -v bms="$bare_ms" -v bkib="$bare_kib" \
    -v qms="$qv_ms" -v qkib="$qv_kib" 'BEGIN {
  mib = 1048576
  printf "archive: %.1f MiB inflated, %.1f MiB of texels; loading it alone takes %d ms\n", ab / mib, tb / mib, load
  printf "bare wx + wxGLCanvas: first frame %6d ms, peak resident %7.1f MiB\n", bms, bkib / 1024
  printf "quorvane:             first frame %6d ms, peak resident %7.1f MiB\n", qms, qkib / 1024
  printf "first frame: quorvane - bare = %d ms = %.2f times the load alone (target <= 2)\n", qms - bms, (qms - bms) / load
  printf "peak resident: quorvane - bare = %.1f MiB = %.2f times the texel bytes (target <= 1.5)\n",
         (qkib - bkib) / 1024, (qkib - bkib) * 1024 / tb
}'
rm -f "$archive"
