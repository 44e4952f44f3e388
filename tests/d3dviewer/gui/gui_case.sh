#!/usr/bin/env bash
# One program test of quorvane on a virtual display of its own:
#   gui_case.sh MODE CASE QUORVANE FIXTURES PROBE OUT
# MODE is "bare" (an X server alone), "wm" (the same under openbox, where a window reaches the
# screen only once the manager has mapped it), "fb" (under fluxbox, whose panel takes the foot of
# the screen) or "iw" (under icewm, whose task bar does, and which frames a window in steps).
set -u
mode=$1 case_name=$2 program=$3 fixtures=$4 probe=$5 out=$6
scripts="$(cd "$(dirname "$0")/../../../scripts" && pwd)"
title="Quorvane 0.3"
# A screen lower than the frame asks to be; under icewm, and for the Open dialog, a laptop's.
[ "$case_name" = fit ] && screen=1600x1000
[ "$case_name" = fit ] && [ "$mode" = iw ] && screen=1280x720
[ "$case_name" = dialog ] && screen=1366x768
# shellcheck source=../../gui/gui_lib.sh
source "$(dirname "$0")/../../gui/gui_lib.sh"

# The floating Animations window starts over the view: it goes beside the frame, and the view is
# waited for until it has drawn where the window stood.
beside_view() {
  local x y w h vw vh vx vy
  read -r x y w h < <(geometry "$anim")
  IFS='x+' read -r vw vh vx vy <<<"$view"
  [ "$x" -ge $((vx + vw)) ]
}
after_start() {
  until_true 30 has_window '^Animations$' || fail "no Animations window"
  anim=$(named_window '^Animations$')
  # Where the program put it is what the fit case looks at; on the dialog case's screen there is no
  # room beside the view.
  case $case_name in fit | dialog) return ;; esac
  local vw vh vx vy
  IFS='x+' read -r vw vh vx vy <<<"$view"
  xdotool windowmove "$anim" $((vx + vw)) 100
  until_true 20 beside_view || fail "the Animations window did not move beside the view"
  frames 3
}
# The Animations tree's selection, drawn in the theme's highlight colour.
highlighted() { window_shot "$1" "$anim" && colour_count "$1" 53 132 228 40; }
# Opens the tree of a Kingdom Hearts model's motions: the root, the group "generic" under it, its
# motions under that; each row is waited for until it has opened. X and Y are the window's.
tree_opened() { window_shot "$2" "$anim" && [ "$(changed "$1" "$2")" -gt 20 ]; }
open_motion_tree() {
  focus "$anim"
  eval "$(xdotool getwindowgeometry --shell "$anim")"
  window_shot tree-0 "$anim"
  xdotool mousemove $((X + 40)) $((Y + 10)) click --repeat 2 1
  until_true 20 tree_opened tree-0 tree-1 || fail "the tree's root did not open"
  xdotool mousemove $((X + 60)) $((Y + 28)) click --repeat 2 1
  until_true 20 tree_opened tree-1 tree-2 || fail "the group did not open"
}
click_first_motion() { xdotool mousemove $((X + 80)) $((Y + 46)) click 1; }

case $case_name in
  sample)  # with only its name nothing opens: the view starts empty; where it fits, the frame
    # stands where and as large as it asks
    start; expect_empty a
    [ "$mode" = wm ] || [ "$(geometry "$win")" = "50 50 1400 1000" ] || fail "the frame is at $(geometry "$win")"
    close_program ;;
  fit)  # on a screen lower than the frame, the frame (its status bar too) and the Animations window
    # are moved and shrunk into the work area, decorations and all
    start "$fixtures/figure.FFB"; expect_model a
    until_true 20 in_work_area "$win" || fail "the frame is at $(geometry "$win"), outside $(work_area)"
    in_work_area "$anim" || fail "the Animations window is at $(geometry "$anim"), outside $(work_area)"
    # and stays there once the view has drawn again
    frames 3
    in_work_area "$win" || fail "the frame went to $(geometry "$win"), outside $(work_area)"
    close_program ;;
  dialog)  # File > Open on a laptop's screen: the dialog, decorations and all, lies in the work area
    start "$fixtures/figure.FFB"; expect_model a
    show_open_dialog
    until_true 20 in_work_area "$dialog" ||
      fail "the Open dialog is at $(geometry "$dialog"), outside $(work_area)"
    frames 3
    in_work_area "$dialog" || fail "the Open dialog went to $(geometry "$dialog"), outside $(work_area)"
    cancel_open_dialog
    close_program ;;
  run)  # the README's run command: a file named from the caller's folder, then the built sample
    cd "$out" && cp "$fixtures/model.MDLX" "run-here.MDLX"
    becomes=$program program=bash
    start "$scripts/run.sh" run-here.MDLX; expect_model a; close_program
    start "$scripts/run.sh"; expect_model b; expect_changed b c; close_program ;;
  formats)  # one file of each format
    for f in figure.FFB model.MDLS model.MDLX model.raw; do
      start "$fixtures/$f"; expect_model "${f/./-}"; close_program
    done ;;
  early)  # closed as soon as its frame shows, before the files named have been opened
    for _ in 1 2 3 4 5 6 7 8; do launch "$fixtures/figure.FFB"; close_program; done ;;
  orbit)  # on a model at rest: a left drag orbits and a middle drag pans, with Alt and without
    start "$fixtures/still.FFB"; expect_settled a
    drag 1 a b; drag 2 b c
    # Where a window manager takes Alt + drag for itself, the view never sees those.
    [ "$mode" = bare ] && { drag 1 c d alt; drag 2 d e alt; }
    close_program ;;
  zoom)
    start "$fixtures/still.FFB"; expect_settled a
    wheel 4 a b
    close_program ;;
  menu)
    start "$fixtures/figure.FFB"; expect_model a; view_centre
    before=$(window_count)
    xdotool click 3
    until_true 20 more_windows_than "$before" || fail "the model menu did not show"
    xdotool key Escape; close_program ;;
  tools)
    start "$fixtures/still.FFB"; expect_settled a
    click_check_tool $((ox + 26)) $((oy + 50))
    click_check_tool $((ox + 26)) $((oy + 50))
    until_true 20 texturing_off a b || fail "texturing did not go off"
    click_check_tool $((ox + 208)) $((oy + 50))
    until_true 20 wireframe_on b c || fail "the wireframe did not show"
    close_program ;;
  three)  # each argument replaces the one before
    start "$fixtures/model.MDLX"; expect_settled a; close_program
    start "$fixtures/figure.FFB" "$fixtures/model.raw" "$fixtures/model.MDLX"
    expect_same_model a b "three arguments did not leave the last one on show"
    close_program ;;
  empty)  # files that give no model leave the view empty and say why, once each
    truncate -s 40M "$out/big.raw"  # sparse: larger than any such model, refused before it is read
    for f in anim.MSET garbage.FFB missing.FFB notes.txt big.raw; do
      path="$fixtures/$f"; [ "$f" = big.raw ] && path="$out/$f"
      start "$path"; expect_empty "${f/./-}"
      case $f in
        anim.MSET) why="it is not a model file" ;;
        garbage.FFB) why="it is not a valid model of its kind (*" ;;
        missing.FFB) why="the file could not be opened (No such file or directory)" ;;
        notes.txt) why="no reader takes this kind of file" ;;
        big.raw) why="the file is too large (*" ;;
      esac
      line=$(cat "$out/$name.stderr")
      # shellcheck disable=SC2053
      [[ $line == $(reason "$path" "$why") ]] || fail "the reason for $f was: $line"
      close_program "$line"
    done ;;
  reopen)  # a failed open after a model removes it and says why; the next good open works
    start "$fixtures/figure.FFB"; expect_model a; shot before
    open_by_dialog "$fixtures/garbage.FFB"
    expect_empty b
    until_true 20 said_something || fail "nothing said why the file did not open"
    status_changed before b || fail "the status bar did not change"
    line=$(cat "$out/$name.stderr")
    open_by_dialog "$fixtures/model.MDLS"
    expect_model c
    close_program "$line" ;;
  drop)  # dropping two files opens the first only
    # The figure moves, so only the first file's own picture shows that the drop has opened it.
    start "$fixtures/model.MDLX"; expect_settled a; close_program
    start "$fixtures/figure.FFB"; expect_model b
    IFS='x+' read -r vw vh vx vy <<<"$view"
    "$probe" drop $((vx + vw / 2)) $((vy + vh / 2)) "$fixtures/model.MDLX" "$fixtures/model.raw" ||
      fail "the view did not take the drop"
    expect_same_model a c "the drop did not open the first file"
    close_program ;;
  locale)  # a path the C locale cannot decode reaches the reader as the bytes given
    odd="$out/Échantillon ☃ 模型.FFB"
    cp "$fixtures/figure.FFB" "$odd"
    LC_ALL=C start "$odd"; expect_model a; close_program ;;
  animations)  # a close request to the Animations window leaves it, and the program, running
    start "$fixtures/figure.FFB"; expect_model a
    "$probe" close "$anim"
    open_by_dialog "$fixtures/model.MDLX"
    expect_model b
    has_window '^Animations$' || fail "the Animations window went away"
    close_program ;;
  motion)  # a Kingdom Hearts motion picked without the game's program says what it needs
    start "$fixtures/motion.MDLS"; expect_model a; shot before
    open_motion_tree
    click_first_motion
    until_true 20 status_changed before b || fail "the status bar did not say what motions need"
    close_program ;;
  stuck)  # under a game program whose frame routine never ends, a picked motion runs into the
    # step bound once: the status bar says so and the view goes on drawing; a click on the motion
    # starts it afresh, into the bound once more
    start "$fixtures/motion.MDLS"; expect_model a; shot before
    open_motion_tree
    click_first_motion
    stops() { grep -c "^Motion frame routine stopped: no end within" "$out/$name.stdout"; }
    stopped_times() { [ "$(stops)" -ge "$1" ]; }
    # However long the machine takes to reach the bound, the status bar says it when it has.
    until_true 200 status_changed before b || fail "the status bar did not say that the motion stopped"
    frames 10
    [ "$(stops)" -eq 1 ] || fail "the frame routine ran into the bound $(stops) times over ten paints"
    click_first_motion
    until_true 200 stopped_times 2 || fail "a click on the stopped motion did not start it again"
    frames 10
    close_program
    [ "$(stops)" -eq 2 ] || fail "the frame routine ran into the bound $(stops) times, not once for each pick" ;;
  tree)  # the Animations tree is filled with nothing selected, after a model and after a failure
    start "$fixtures/figure.FFB"; expect_model a
    [ "$(highlighted tree-model)" -eq 0 ] || fail "an item of the tree is selected"
    open_by_dialog "$fixtures/garbage.FFB"; expect_empty b
    [ "$(highlighted tree-none)" -eq 0 ] || fail "an item of the tree is selected after a failure"
    close_program "$(cat "$out/$name.stderr")" ;;
  *) fail "unknown case" ;;
esac
rm -f "$out/$name"-*.ppm  # the shots stay only where a case failed
echo "PASS [$name]"
