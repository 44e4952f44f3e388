#!/usr/bin/env bash
# One program test of quorvane on a virtual display of its own:
#   gui_case.sh MODE CASE QUORVANE FIXTURES PROBE OUT
# MODE is "bare" (an X server alone) or "wm" (the same under openbox, where a window reaches the
# screen only once the manager has mapped it). Every wait is on a condition, with a deadline.
set -u
mode=$1 case_name=$2 qv=$3 fixtures=$4 probe=$5 out=$6
name="$case_name-$mode"
mkdir -p "$out"
export QUORVANE_NO_MODAL=1
# A desktop session keeps GTK's settings (the Open dialog's among them) in its settings service;
# this display has no session, so they stay in memory.
export GSETTINGS_BACKEND=memory
pid="" xvfb="" wm=""

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL [$name]: $*"
  [ -s "$out/$name.stderr" ] && { echo "standard error:"; cat "$out/$name.stderr"; }
  exit 1
}

# until SECONDS COMMAND...: runs the command until it succeeds or the deadline passes.
until_true() {
  local deadline=$(($(date +%s) + $1)); shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# The server picks a free display itself and writes its number to us: parallel cases never race.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1200x24 -nolisten tcp >"$out/$name.xvfb" 2>&1 &
xvfb=$!
read -r -t 30 -u "$fd" display || fail "the X server did not start"
export DISPLAY=":$display"
if [ "$mode" = wm ]; then
  openbox >"$out/$name.wm" 2>&1 &
  wm=$!
  until_true 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    fail "the window manager did not start"
fi

main_window() { xdotool search --onlyvisible --name '^Quorvane 0.3$' 2>/dev/null | head -n 1; }
named_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# The view is the largest window inside the frame: its geometry as WxH+X+Y in screen pixels.
find_view() {
  view=$(xwininfo -tree -id "$win" | awk 'NF > 2 && $(NF - 1) ~ /^[0-9]+x[0-9]+[+-]/ {
      split($(NF - 1), d, /[x+-]/); split($NF, p, "+");
      if (d[1] * d[2] > best) { best = d[1] * d[2]; r = d[1] "x" d[2] "+" p[2] "+" p[3] } }
    END { print r }')
  [ -n "$view" ]
}
# The frame's client area on the screen: its origin and height.
find_origin() {
  ox=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $NF}')
  oy=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $NF}')
  oh=$(xwininfo -id "$win" | awk '/Height:/ {print $NF}')
}
# Windows the program has on screen: the frames, and a pop-up menu while one is open.
window_count() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
more_windows_than() { [ "$(window_count)" -gt "$1" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
shown_or_ended() { [ -n "$(main_window)" ] || ended; }
no_window() { [ -z "$(named_window "$1")" ]; }
has_window() { [ -n "$(named_window "$1")" ]; }
said_something() { [ -s "$out/$name.stderr" ]; }

# A shot keeps the view and the status bar's field, each as a picture of its own.
shot() {
  IFS='x+' read -r vw vh vx vy <<<"$view"
  "$probe" shot "$out/$name-$1.view.ppm" "$vx" "$vy" "$vw" "$vh" &&
    "$probe" shot "$out/$name-$1.status.ppm" $((ox + 2)) $((oy + oh - 22)) 700 20
}
stat() { "$probe" stats "$out/$name-$1.view.ppm" | cut -d' ' -f"$2"; }
drawn() { stat "$1" 1; }    # pixels of the view that are not the clear colour
cleared() { stat "$1" 2; }  # pixels of the clear colour: none until the view has drawn a frame
red() { stat "$1" 3; }      # the wireframe overlay's red
saturation() { stat "$1" 4; }
changed() { "$probe" diff "$out/$name-$1.view.ppm" "$out/$name-$2.view.ppm"; }
status_changed_since() { "$probe" diff "$out/$name-$1.status.ppm" "$out/$name-$2.status.ppm"; }

texturing_off() { shot "$2" && awk -v a="$(saturation "$1")" -v b="$(saturation "$2")" 'BEGIN{exit !(b < a / 2)}'; }
wireframe_on() { shot "$2" && [ "$(red "$2")" -gt "$(($(red "$1") + 200))" ]; }
status_changed() { shot "$2" && [ "$(status_changed_since "$1" "$2")" -gt 20 ]; }
shot_drawn() { shot "$1" && [ "$(cleared "$1")" -gt 1000 ]; }
shot_model() { shot "$1" && [ "$(drawn "$1")" -gt 3 ]; }
shot_empty() { shot "$1" && [ "$(cleared "$1")" -gt 1000 ] && [ "$(drawn "$1")" -eq 0 ]; }
shot_changed() { shot "$2" && [ "$(changed "$1" "$2")" -gt 200 ]; }
expect_model() { until_true 30 shot_model "$1" || fail "the view shows no model in $1"; }
expect_empty() { until_true 30 shot_empty "$1" || fail "the view is not empty in $1"; }
expect_changed() { until_true 20 shot_changed "$1" "$2" || fail "$2 looks like $1"; }

# Starts quorvane and waits for its frame and the view's first drawn frame.
start() {
  t0=$(date +%s%N)
  "$qv" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr" &
  pid=$!
  until_true 60 shown_or_ended
  ended && fail "the program ended before its window showed"
  win=$(main_window)
  [ -n "$win" ] || fail "no main window"
  until_true 30 find_view || fail "no view inside the frame"
  find_origin
  # The floating Animations window starts over the view: it goes beside the frame.
  until_true 30 has_window '^Animations$' || fail "no Animations window"
  xdotool windowmove "$(named_window '^Animations$')" 1455 100
  until_true 60 shot_drawn first || fail "the view never drew a frame"
  echo "first frame $((($(date +%s%N) - t0) / 1000000)) ms after launch ($mode)"
}

# Asks the frame to close as a window manager would; the program must end with status 0 and,
# unless told otherwise, print nothing on standard error.
close_program() {
  local expected_stderr=${1:-}
  "$probe" close "$win"
  until_true 30 ended || fail "the program did not end after a close request"
  wait "$pid"
  local status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  [ "$(cat "$out/$name.stderr")" = "$expected_stderr" ] ||
    fail "standard error was not as expected; wanted: ${expected_stderr:-nothing}"
}
mouse() { xdotool mousemove "$1" "$2"; }
# Keyboard focus to a window: through the window manager where there is one.
focus() {
  if [ "$mode" = wm ]; then xdotool windowactivate --sync "$1"; else xdotool windowfocus --sync "$1"; fi
}
view_centre() { IFS='x+' read -r vw vh vx vy <<<"$view"; mouse $((vx + vw / 2)) $((vy + vh / 2)); }

# File > Open, a path typed into the dialog's location field.
open_by_dialog() {
  local before
  before=$(window_count)
  focus "$win"
  xdotool key alt+f
  until_true 20 more_windows_than "$before" || fail "the File menu did not open"
  xdotool key o
  until_true 30 has_window '^Choose a file$' || fail "the Open dialog did not show"
  focus "$(named_window '^Choose a file$')"
  xdotool key ctrl+l
  xdotool type --delay 5 "$1"
  xdotool key Return
  until_true 30 no_window '^Choose a file$' || fail "the Open dialog did not close"
}

reason() { printf 'quorvane: Cannot open %s: %s' "$1" "$2"; }

case $case_name in
  sample)  # the built-in sample draws and moves
    start
    expect_model a
    expect_changed a b
    close_program ;;
  formats)  # one file of each format
    for f in figure.FFB model.MDLS model.MDLX model.raw; do
      start "$fixtures/$f"; expect_model "${f/./-}"; close_program
    done ;;
  orbit)
    start "$fixtures/figure.FFB"; expect_model a
    view_centre; xdotool keydown alt mousedown 1
    for dx in 20 60 100 140 180; do xdotool mousemove_relative -- "$dx" 5; done
    xdotool mouseup 1 keyup alt
    expect_changed a b
    close_program ;;
  zoom)
    start "$fixtures/figure.FFB"; expect_model a; view_centre
    for _ in 1 2 3 4 5; do xdotool click 4; done
    expect_changed a b
    close_program ;;
  menu)
    start "$fixtures/figure.FFB"; expect_model a; view_centre
    before=$(window_count)
    xdotool click 3
    until_true 20 more_windows_than "$before" || fail "the model menu did not show"
    xdotool key Escape; close_program ;;
  tools)
    start "$fixtures/figure.FFB"; expect_model a
    xdotool mousemove $((ox + 26)) $((oy + 50)) click 1 mousemove $((ox + 26)) $((oy + 50)) click 1
    mouse 1590 1190
    until_true 20 texturing_off a b || fail "texturing did not go off"
    xdotool mousemove $((ox + 208)) $((oy + 50)) click 1; mouse 1590 1190
    until_true 20 wireframe_on b c || fail "the wireframe did not show"
    close_program ;;
  three)  # each argument replaces the one before
    start "$fixtures/figure.FFB" "$fixtures/model.raw" "$fixtures/model.MDLX"; expect_model a
    close_program
    start "$fixtures/model.MDLX"; expect_model b; close_program
    [ "$(changed a b)" -lt 500 ] || fail "three arguments did not leave the last one on show" ;;
  empty)  # files that give no model leave the view empty and say why, once each
    for f in anim.MSET garbage.FFB missing.FFB notes.txt; do
      start "$fixtures/$f"; expect_empty "${f/./-}"
      case $f in
        anim.MSET) why="it is not a model file" ;;
        garbage.FFB) why="it is not a valid model of its kind (*" ;;
        missing.FFB) why="the file could not be opened (No such file or directory)" ;;
        notes.txt) why="no reader takes this kind of file" ;;
      esac
      line=$(cat "$out/$name.stderr")
      # shellcheck disable=SC2053
      [[ $line == $(reason "$fixtures/$f" "$why") ]] || fail "the reason for $f was: $line"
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
    start "$fixtures/figure.FFB"; expect_model a
    IFS='x+' read -r vw vh vx vy <<<"$view"
    "$probe" drop $((vx + vw / 2)) $((vy + vh / 2)) "$fixtures/model.MDLX" "$fixtures/model.raw" ||
      fail "the view did not take the drop"
    expect_changed a b
    close_program
    start "$fixtures/model.MDLX"; expect_model c; close_program
    [ "$(changed b c)" -lt 500 ] || fail "the drop did not open the first file" ;;
  locale)  # a path the C locale cannot decode reaches the reader as the bytes given
    odd="$out/Échantillon ☃ 模型.FFB"
    cp "$fixtures/figure.FFB" "$odd"
    LC_ALL=C start "$odd"; expect_model a; close_program ;;
  animations)  # a close request to the Animations window leaves it, and the program, running
    start "$fixtures/figure.FFB"; expect_model a
    "$probe" close "$(named_window '^Animations$')"
    open_by_dialog "$fixtures/model.MDLX"
    expect_model b
    has_window '^Animations$' || fail "the Animations window went away"
    close_program ;;
  motion)  # a Kingdom Hearts motion picked without the game's program says what it needs
    start "$fixtures/motion.MDLS"; expect_model a; shot before
    anim=$(named_window '^Animations$')
    focus "$anim"
    eval "$(xdotool getwindowgeometry --shell "$anim")"
    # The tree: the root, the group "generic" under it, its motions under that.
    xdotool mousemove $((X + 40)) $((Y + 10)) click --repeat 2 1
    xdotool mousemove $((X + 60)) $((Y + 28)) click --repeat 2 1
    xdotool mousemove $((X + 80)) $((Y + 46)) click 1
    until_true 20 status_changed before b || fail "the status bar did not say what motions need"
    close_program ;;
  *) fail "unknown case" ;;
esac
rm -f "$out/$name"-*.ppm  # the shots stay only where a case failed
echo "PASS [$name]"
