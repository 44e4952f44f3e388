#!/usr/bin/env bash
# One program test of quorvane-gl on a virtual display of its own, started in the folder that
# holds its Cg files:
#   gl_case.sh MODE CASE QUORVANE_GL FIXTURES PROBE OUT
# MODE is "bare" (an X server alone), "wm" (the same under openbox), "fb" (under fluxbox) or "iw"
# (under icewm), the last two on a laptop's screen.
set -u
mode=$1 case_name=$2 program=$3 fixtures=$4 probe=$5 out=$6
scripts="$(cd "$(dirname "$0")/../../../scripts" && pwd)"
title="Quorvane 0.1 alpha 1"
case $mode in fb | iw) screen=1280x720 ;; esac
# shellcheck source=../../gui/gui_lib.sh
source "$(dirname "$0")/../../gui/gui_lib.sh"

# The tool bar's check tools, left to right: texture, blending, flat, bones, wireframe, textures.
tool() { click_check_tool $((ox + 26 + $1 * 45)) $((oy + 50)); }
# No picture changes over some fifty frames the timer draws.
stays() {
  shot "$1"
  local i
  for i in 1 2 3 4 5; do
    frames 10
    shot still
    [ "$(changed "$1" still)" -lt 20 ] || return 1
  done
}
shading_changed() { shot "$2" && [ "$(changed "$1" "$2")" -gt 10 ]; }
pink_lines() { shot "$2" && [ "$(colour_count "$2" 255 128 128 40)" -gt "$(($(colour_count "$1" 255 128 128 40) + 100))" ]; }
bones_drawn() {
  shot "$2" && [ "$(colour_count "$2" 255 0 255 60)" -gt "$(($(colour_count "$1" 255 0 255 60) + 20))" ] &&
    [ "$(colour_count "$2" 0 255 0 60)" -gt "$(colour_count "$1" 0 255 0 60)" ]
}

case $case_name in
  empty)  # started with only its name: nothing opens, the view draws empty, the tools change nothing
    start; expect_empty a
    for t in 0 2 3 4; do tool $t; done
    stays a || fail "a tool changed the empty view"
    close_program ;;
  sample)  # the sample plays its default animation on the timer; a Kingdom Hearts model stays at rest
    start "$fixtures/figure.FFB"; expect_model a; expect_changed a b; close_program
    start "$fixtures/model.MDLS"; expect_model c
    stays c || fail "the Kingdom Hearts model moved"
    close_program ;;
  early)  # closed as soon as its frame shows, before the files named have been opened
    for _ in 1 2 3 4 5 6 7 8; do launch "$fixtures/figure.FFB"; close_program; done ;;
  run)  # the README's run command with --gl: a file named from the caller's folder, then the sample
    cd "$out" && cp "$fixtures/model.MDLS" "run-here.MDLS"
    becomes=$program program=bash
    start "$scripts/run.sh" --gl run-here.MDLS; expect_model a; close_program
    start "$scripts/run.sh" --gl; expect_model b; expect_changed b c; close_program ;;
  three)  # each argument replaces the one before
    start "$fixtures/model.MDLS"; expect_settled a; close_program
    start "$fixtures/model.MDLS" "$fixtures/figure.FFB" "$fixtures/model.MDLS"
    expect_same_model a b "three arguments did not leave the last one on show"
    close_program ;;
  reopen)  # a failed drop after a model removes it and says why; the next good drop works
    start "$fixtures/model.MDLS"; expect_settled a; shot before
    IFS='x+' read -r vw vh vx vy <<<"$view"
    "$probe" drop $((vx + vw / 2)) $((vy + vh / 2)) "$fixtures/garbage.FFB" || fail "the view did not take the drop"
    expect_empty b
    status_changed before b || fail "the status bar did not change"
    line=$(cat "$out/$name.stderr")
    [[ $line == $(reason "$fixtures/garbage.FFB" "it is not a valid model of its kind (*") ]] ||
      fail "the reason was: $line"
    "$probe" drop $((vx + vw / 2)) $((vy + vh / 2)) "$fixtures/model.MDLS" "$fixtures/figure.FFB" ||
      fail "the view did not take the second drop"
    expect_same_model a c "the second drop did not open its first file"
    close_program "$line" ;;
  depth)  # nearer faces hide those behind them: the sample's mouth, on the head's front, runs across
    start "$fixtures/still.FFB"; expect_model a
    read -r mw mh <<<"$("$probe" extent "$out/$name-a.view.ppm" 166 39 39 30)"
    [ "$mw" -gt "$mh" ] && [ "$mh" -gt 0 ] || fail "the mouth is $mw x $mh pixels: a face behind shows through"
    close_program ;;
  tools)  # on a model at rest, each tool changes the picture as its draw flag says
    start "$fixtures/still.FFB"; expect_settled a
    # Texturing starts on while its tool starts unchecked: the first click checks it and changes
    # nothing, the second turns texturing off.
    tool 0; stays a || fail "checking the texture tool changed the picture"
    tool 0; until_true 20 texturing_off a b || fail "texturing off did not change the picture"
    tool 0; tool 4; until_true 20 pink_lines a c || fail "the wireframe did not show"
    tool 4; tool 3; until_true 20 bones_drawn a d || fail "the bones did not show"
    tool 3
    close_program
    start "$fixtures/model.MDLS"; expect_settled e
    tool 2; until_true 20 shading_changed e f || fail "flat shading did not change the picture"
    close_program ;;
  camera)  # the wheel zooms, a left drag orbits and a middle drag pans, with Alt and without
    start "$fixtures/still.FFB"; expect_settled a
    wheel 4 a b; drag 1 b c; drag 2 c d
    # Where a window manager takes Alt + drag for itself, the view never sees those.
    [ "$mode" = bare ] && { drag 1 d e alt; drag 2 e f alt; }
    close_program ;;
  menu)  # Help > About says its text (on standard error under test); Help > Exit ends the program
    start "$fixtures/model.MDLS"; expect_model a
    help_item() { open_menu h Help; xdotool key "$1"; }
    help_item a
    until_true 20 said_something || fail "About said nothing"
    [ "$(cat "$out/$name.stderr")" = "About Quorvane: Quorvane v0.01" ] || fail "About said something else"
    help_item x
    until_true 30 ended || fail "Exit did not end the program"
    wait "$pid"; status=$?; pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status" ;;
  *) fail "unknown case" ;;
esac
rm -f "$out/$name"-*.ppm  # the shots stay only where a case failed
echo "PASS [$name]"
