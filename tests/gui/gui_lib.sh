# The shell side of the program tests, sourced by each edition's case script after it has set:
#   mode (bare, wm, fb or iw), case_name, program, fixtures, probe, out, title (the main frame's
#   title).
# It starts an X server of the case's own (openbox on it under "wm", fluxbox with its panel under
# "fb", icewm with its task bar under "iw") and gives the waits, shots and checks the cases are
# written with. Every wait is on a condition, with a deadline.
set -u
name="$case_name-$mode"
mkdir -p "$out"
export QUORVANE_NO_MODAL=1
# A desktop session keeps GTK's settings (the Open dialog's among them) in its settings service;
# this display has no session, so they stay in memory.
export GSETTINGS_BACKEND=memory
pid="" xvfb="" wm=""

# The server is waited for: a case ends only once its display is free for the next one.
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL [$name]: $*"
  # The whole screen as it was, kept with the case's other shots.
  [ -n "${display:-}" ] && "$probe" shot "$out/$name-failed.view.ppm" 0 0 4096 4096 &&
    echo "the screen: $out/$name-failed.view.ppm"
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
# It must not reset when its last client leaves: a client that connects during the reset (the
# program started again between two runs, openbox just after a probe) is refused.
exec {fd}<> <(:)
screen=${screen:-1600x1200}
Xvfb -displayfd "$fd" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$out/$name.xvfb" 2>&1 &
xvfb=$!
read -r -t 30 -u "$fd" display || fail "the X server did not start"
export DISPLAY=":$display"
# Ready once the root names a check window that still names itself: a manager that was stopped
# leaves the root's property behind.
wm_ready() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ {print $NF}')
  [ -n "$id" ] && xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
wm_running() { kill -0 "$wm" 2>/dev/null; }
# fluxbox and icewm take the screen before they have set the work area their panels leave.
wm_ready_for_windows() {
  wm_ready && { [ "$mode" = wm ] || xprop -root _NET_WORKAREA 2>/dev/null | grep -q =; }
}
wm_ready_or_ended() { wm_ready_for_windows || ! wm_running; }
# The window manager is the case's setting, not what it tests: one that ends or hangs before it
# has taken the screen is started again, its words kept in the case's log.
start_wm() {
  local try
  local manager=openbox
  [ "$mode" = fb ] && manager=fluxbox
  [ "$mode" = iw ] && manager=icewm
  if [ "$mode" != wm ]; then
    # It writes its settings under the home folder on its first start: one of the case's own.
    mkdir -p "$out/$name.home"
    export HOME="$out/$name.home"
  fi
  for try in 1 2 3; do
    echo "$manager, start $try:" >>"$out/$name.wm"
    "$manager" >>"$out/$name.wm" 2>&1 &
    wm=$!
    until_true 20 wm_ready_or_ended
    wm_running && wm_ready_for_windows && return 0
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    echo "the window manager was not ready (start $try), status $?; it said:"
    cat "$out/$name.wm"
  done
  return 1
}
if [ "$mode" != bare ]; then
  start_wm || fail "the window manager did not start"
fi

main_window() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1; }
named_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# The view is the largest window drawn on inside the frame: its geometry as WxH+X+Y in screen
# pixels, and its window id.
find_view() {
  read -r view view_id < <("$probe" view "$win")
  [ -n "$view" ]
}
# Waits until the view has drawn N more times: what was asked of it before has been taken.
frames() { "$probe" frames "$view_id" "${1:-2}" 20000 || fail "the view stopped drawing"; }
# The frame's client area on the screen: its origin and size.
find_origin() {
  ox=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $NF}')
  oy=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $NF}')
  oh=$(xwininfo -id "$win" | awk '/Height:/ {print $NF}')
  ow=$(xwininfo -id "$win" | awk '/Width:/ {print $NF}')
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
    "$probe" shot "$out/$name-$1.status.ppm" $((ox + 2)) $((oy + oh - 22)) $((ow < 730 ? ow - 30 : 700)) 20
}
stat() { "$probe" stats "$out/$name-$1.view.ppm" | cut -d' ' -f"$2"; }
drawn() { stat "$1" 1; }    # pixels of the view that are not the clear colour
cleared() { stat "$1" 2; }  # pixels of the clear colour: none until the view has drawn a frame
red() { stat "$1" 3; }      # the wireframe overlay's red
saturation() { stat "$1" 4; }
# Pixels of the view within a tolerance of a colour: colour_count SHOT R G B TOLERANCE.
colour_count() { "$probe" count "$out/$name-$1.view.ppm" "$2" "$3" "$4" "$5"; }
changed() { "$probe" diff "$out/$name-$1.view.ppm" "$out/$name-$2.view.ppm"; }
status_changed_since() { "$probe" diff "$out/$name-$1.status.ppm" "$out/$name-$2.status.ppm"; }

texturing_off() { shot "$2" && awk -v a="$(saturation "$1")" -v b="$(saturation "$2")" 'BEGIN{exit !(b < a / 2)}'; }
wireframe_on() { shot "$2" && [ "$(red "$2")" -gt "$(($(red "$1") + 200))" ]; }
status_changed() { shot "$2" && [ "$(status_changed_since "$1" "$2")" -gt 20 ]; }
shot_drawn() { shot "$1" && [ "$(cleared "$1")" -gt 1000 ]; }
shot_model() { shot "$1" && [ "$(drawn "$1")" -gt 3 ]; }
shot_empty() { shot "$1" && [ "$(cleared "$1")" -gt 1000 ] && [ "$(drawn "$1")" -eq 0 ]; }
shot_changed() { shot "$2" && [ "$(changed "$1" "$2")" -gt 200 ]; }
# A model at rest draws the same pixels on every run: SHOT shows what REF showed.
shot_same_model() { shot "$2" && [ "$(drawn "$2")" -gt 3 ] && [ "$(changed "$1" "$2")" -lt 20 ]; }
# A model at rest, drawn the same over frames: its first frames may still be posing or texturing.
shot_settled() { shot_model "$1" && frames 3 && shot_same_model "$1" "$1-again"; }
expect_model() { until_true 30 shot_model "$1" || fail "the view shows no model in $1"; }
expect_settled() { until_true 30 shot_settled "$1" || fail "the model at rest did not settle in $1"; }
expect_empty() { until_true 30 shot_empty "$1" || fail "the view is not empty in $1"; }
expect_changed() { until_true 20 shot_changed "$1" "$2" || fail "$2 looks like $1"; }
expect_same_model() { until_true 30 shot_same_model "$1" "$2" || fail "$3"; }

# What a case script does once the frame is up, before the first frame is waited for.
after_start() { :; }

# A command that builds the program before it becomes it (the run script): set `becomes` to the
# program's file.
becomes=""
became_or_ended() { [ "/proc/$pid/exe" -ef "$becomes" ] || ended; }

# Starts the program and waits for its frame to show. A command that becomes the program is first
# waited for until it has: how long its build step takes is the machine's, not the program's.
launch() {
  t0=$(date +%s%N)
  "$program" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr" &
  pid=$!
  if [ -n "$becomes" ]; then
    until_true 270 became_or_ended || fail "the command did not start $(basename "$becomes")"
    ended && fail "the command ended before it started $(basename "$becomes")"
  fi
  until_true 60 shown_or_ended
  ended && fail "the program ended before its window showed"
  win=$(main_window)
  [ -n "$win" ] || fail "no main window"
}

# Starts the program and waits for its frame and the view's first drawn frame.
start() {
  launch "$@"
  until_true 30 find_view || fail "no view inside the frame"
  find_origin
  after_start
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
  if [ "$mode" != bare ]; then xdotool windowactivate --sync "$1"; else xdotool windowfocus --sync "$1"; fi
}
# A click on a check tool at X Y (on the screen), waited for until the tool looks pressed or
# released the other way: a second click sent before the first is taken can be lost under load.
tool_look_changed() { "$probe" shot "$out/$name-tool.ppm" $(($1 - 16)) $(($2 - 16)) 32 32 &&
  [ "$("$probe" diff "$out/$name-tool-before.ppm" "$out/$name-tool.ppm")" -gt 20 ]; }
click_check_tool() {
  "$probe" shot "$out/$name-tool-before.ppm" $(($1 - 16)) $(($2 - 16)) 32 32
  xdotool mousemove "$1" "$2" click 1
  mouse 1590 1190
  until_true 20 tool_look_changed "$1" "$2" || fail "the tool at $1,$2 did not take the click"
}
view_centre() { IFS='x+' read -r vw vh vx vy <<<"$view"; mouse $((vx + vw / 2)) $((vy + vh / 2)); }
# drag BUTTON REF NEW [KEY]: a drag from the view's centre with that button (and KEY held, when
# given), a step at a time, until the view no longer shows REF; motions sent together can reach
# the program as one, so each step waits for the view to draw.
drag() {
  local button=$1 ref=$2 new=$3 key=${4:-} step=0
  view_centre
  [ -n "$key" ] && xdotool keydown "$key"
  xdotool mousedown "$button"
  until shot_changed "$ref" "$new"; do
    step=$((step + 1))
    [ "$step" -le 60 ] || break
    xdotool mousemove_relative -- 12 4
    frames 2
  done
  xdotool mouseup "$button"
  [ -n "$key" ] && xdotool keyup "$key"
  [ "$step" -le 60 ] || fail "a drag with button $button${key:+ and $key} did not move the camera"
}
# wheel NOTCH REF NEW: wheel turns (4 away from the user, 5 towards) until the view changes.
wheel() {
  local step=0
  view_centre
  until shot_changed "$2" "$3"; do
    step=$((step + 1))
    [ "$step" -le 20 ] || fail "the wheel did not move the camera"
    xdotool click "$1"
    frames 2
  done
}
# A window's place and size on the screen: read -r X Y W H < <(geometry WINDOW).
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}
# The work area a window manager leaves windows (the screen less its panels) as X Y W H; the whole
# screen without one.
work_area() {
  local area sw sh
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/^[^=]*= *//p' | cut -d, -f1-4 | tr -d ' ' | tr , ' ')
  IFS=x read -r sw sh <<<"$screen"
  echo "${area:-0 0 $sw $sh}"
}
# Whether a window, with the decorations its manager has framed it with, lies wholly in the work
# area.
in_work_area() {
  local x y w h left right top bottom ax ay aw ah
  read -r x y w h < <(geometry "$1")
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null |
    sed -n 's/^[^=]*= *//p' | tr -d ' ' | tr , ' ')
  read -r ax ay aw ah < <(work_area)
  [ $((x - ${left:-0})) -ge "$ax" ] && [ $((y - ${top:-0})) -ge "$ay" ] &&
    [ $((x + w + ${right:-0})) -le $((ax + aw)) ] && [ $((y + h + ${bottom:-0})) -le $((ay + ah)) ]
}
# A shot of a whole window: window_shot NAME WINDOW, kept as $name-NAME.view.ppm.
window_shot() {
  local x y w h
  read -r x y w h < <(geometry "$2")
  "$probe" shot "$out/$name-$1.view.ppm" "$x" "$y" "$w" "$h"
}

# Opens a menu of the frame by its mnemonic and waits for its pop-up: open_menu KEY NAME.
open_menu() {
  local before
  before=$(window_count)
  focus "$win"
  xdotool key "alt+$1"
  until_true 20 more_windows_than "$before" || fail "the $2 menu did not open"
}

# File > Open, waited for until its dialog shows; the dialog's window goes to `dialog`.
show_open_dialog() {
  open_menu f File
  xdotool key o
  until_true 30 has_window '^Choose a file$' || fail "the Open dialog did not show"
  dialog=$(named_window '^Choose a file$')
}

# File > Open, a path typed into the dialog's location field. Nothing on the screen says whether
# the field took every key, so a dialog still open after its Return is given the path again
# (the field's text replaced): the dialog closing is what confirms the step.
open_by_dialog() {
  show_open_dialog
  local try
  for try in 1 2 3; do
    focus "$dialog"
    xdotool key ctrl+l ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
    until_true 15 no_window '^Choose a file$' && return 0
    echo "the Open dialog was still open after the path was typed (try $try)"
  done
  fail "the Open dialog did not close"
}

# The Open dialog cancelled with Escape, given again while the dialog stays open.
cancel_open_dialog() {
  local try
  for try in 1 2 3; do
    focus "$dialog"
    xdotool key Escape
    until_true 15 no_window '^Choose a file$' && return 0
  done
  fail "the Open dialog did not close on Escape"
}

reason() { printf '%s: Cannot open %s: %s' "$(basename "$program")" "$1" "$2"; }

