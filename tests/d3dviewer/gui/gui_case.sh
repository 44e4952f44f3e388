#!/usr/bin/env bash
# One program test of quorvane, run inside a virtual display: gui_case.sh CASE QUORVANE FIXTURES CLOSER OUT
set -u
case_name=$1 qv=$2 fixtures=$3 closer=$4 out=$5
mkdir -p "$out"
export QUORVANE_NO_MODAL=1
pid=""
fail() { echo "FAIL [$case_name]: $*"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 1; }

start() {
  t0=$(date +%s%N)
  "$qv" "$@" >"$out/$case_name.stdout" 2>"$out/$case_name.stderr" &
  pid=$!
  for _ in $(seq 1 200); do
    win=$(xdotool search --onlyvisible --name '^Quorvane 0.3$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window showed"
    sleep 0.1
  done
  [ -n "${win:-}" ] || fail "no main window"
  [ "${MEASURE:-}" = 1 ] && for _ in $(seq 1 30); do
    shot first
    awk -v s="$(spread first)" 'BEGIN{exit !(s > 2)}' && { echo "first frame of the model $((($(date +%s%N) - t0) / 1000000)) ms after launch"; break; }
    sleep 0.05
  done
  sleep 2  # let the idle loop draw a few frames
}

# The frame sits where it asked to be (50, 50): there is no window manager to move it.
view_crop="1050x560+300+300"
shot() { import -window root "$out/$case_name-$1.png"; }
spread() { convert "$out/$case_name-$1.png" -crop "$view_crop" -colorspace gray -format "%[fx:standard_deviation*255]" info:; }
# Pixels of the view that differ between two shots.
changed() {
  convert "$out/$case_name-$1.png" -crop "$view_crop" +repage "$out/$case_name-$1.view.png"
  convert "$out/$case_name-$2.png" -crop "$view_crop" +repage "$out/$case_name-$2.view.png"
  compare -metric AE -fuzz 3% "$out/$case_name-$1.view.png" "$out/$case_name-$2.view.png" null: 2>&1 | cut -d' ' -f1
}
# Pixels of the view that are not the clear colour (127, 127, 127).
drawn() { convert "$out/$case_name-$1.png" -crop "$view_crop" -fuzz 1% -fill black -opaque 'rgb(127,127,127)' -fill white +opaque black -colorspace gray -format "%[fx:round(mean*w*h)]" info:; }
# Mean colour saturation of the view, in percent.
saturation() { convert "$out/$case_name-$1.png" -crop "$view_crop" -colorspace HSL -channel G -separate -format "%[fx:mean*100]" info:; }
# Pure red pixels in the view: the wireframe overlay.
red() { convert "$out/$case_name-$1.png" -crop "$view_crop" -fuzz 15% -fill white -opaque red -fill black +opaque white -colorspace gray -format "%[fx:round(mean*w*h)]" info:; }
expect_model() { [ "$(drawn "$1")" -gt 3 ] || fail "the view shows no model in $1"; }
expect_empty() { [ "$(drawn "$1")" -eq 0 ] || fail "the view is not empty in $1"; }
expect_changed() { [ "$(changed "$1" "$2")" -gt 200 ] || fail "$2 looks like $1"; }
close_program() {
  "$closer" "$win"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after a close request"
  wait "$pid"
  status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
mouse() { xdotool mousemove "$1" "$2"; }

case $case_name in
  sample)
    MEASURE=1 start
    shot a; expect_model a
    sleep 1; shot b; expect_changed a b   # the sample's animation moves
    close_program ;;
  formats)
    for f in figure.FFB model.MDLS model.MDLX model.raw; do
      start "$fixtures/$f"; shot "${f/./-}"; expect_model "${f/./-}"; close_program
    done ;;
  orbit)
    start "$fixtures/figure.FFB"; shot a
    mouse 700 550; xdotool keydown alt mousedown 1
    for x in 720 760 800 840 880; do mouse $x 560; sleep 0.05; done
    xdotool mouseup 1 keyup alt; sleep 0.5; shot b; expect_changed a b
    close_program ;;
  zoom)
    start "$fixtures/figure.FFB"; mouse 700 550; shot a
    for _ in 1 2 3 4 5; do xdotool click 4; done
    sleep 0.5; shot b; expect_changed a b
    close_program ;;
  menu)
    start "$fixtures/figure.FFB"; mouse 700 550; shot a
    xdotool click 3; sleep 1; shot b; expect_changed a b
    xdotool key Escape; close_program ;;
  tools)
    start "$fixtures/figure.FFB"; shot a
    xdotool mousemove $TOOL_TEXTURE click 1; sleep 0.3; xdotool mousemove $TOOL_TEXTURE click 1
    mouse 1500 1100; sleep 0.5; shot b
    awk -v a="$(saturation a)" -v b="$(saturation b)" 'BEGIN{exit !(b < a / 2)}' || fail "texturing did not go off"
    xdotool mousemove $TOOL_WIREFRAME click 1; mouse 1500 1100; sleep 0.5; shot c
    [ "$(red c)" -gt "$(( $(red b) + 200 ))" ] || fail "the wireframe did not show"
    close_program ;;
  three)
    start "$fixtures/figure.FFB" "$fixtures/model.raw" "$fixtures/model.MDLX"; shot a; close_program
    start "$fixtures/model.MDLX"; shot b; close_program
    [ "$(changed a b)" -lt 500 ] || fail "three arguments did not leave the last one on show" ;;
  empty)
    for f in anim.MSET garbage.FFB missing.FFB; do
      start "$fixtures/$f"; shot "${f/./-}"; expect_empty "${f/./-}"; close_program
    done ;;
  *) fail "unknown case" ;;
esac
echo "PASS [$case_name]"
