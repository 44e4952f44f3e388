#!/usr/bin/env bash
# on_virtual_display.sh COMMAND...: runs the command on an X server of its own. The server picks a
# free display and writes its number to us, so parallel runs never race for one.
set -u
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 64x64x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
read -r -t 30 -u "$fd" display || { echo "the X server did not start"; exit 1; }
DISPLAY=":$display" "$@"
