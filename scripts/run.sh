#!/usr/bin/env bash
# Installs what is missing, builds, and starts quorvane on the files named (paths are taken from
# the folder this is run from), or on the built sample model when none is named. With --gl first
# it starts quorvane-gl, the OpenGL edition, instead.
set -euo pipefail
gl=0
if [ "${1:-}" = --gl ]; then gl=1; shift; fi
# The programs take the paths as given, and are started from another folder below.
files=()
for f in "$@"; do files+=("$(realpath -m -- "$f")"); done
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# A folder configured once reconfigures itself in the build when a CMake file changes. Ninja finds
# that nothing changed in a tenth of the time make takes.
[ -f build/release/CMakeCache.txt ] && { [ -f build/release/Makefile ] || [ -f build/release/build.ninja ]; } ||
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
app=build/release/engine/modules/tools
((${#files[@]})) || files=("$PWD/$app/d3dviewer/app/quorvane-sample.FFB")
if [ "$gl" -eq 0 ]; then
  cmake --build build/release -j "$(nproc)" --target quorvane
  exec "$app/d3dviewer/app/quorvane" "${files[@]}"
fi
cmake --build build/release -j "$(nproc)" --target quorvane-gl
# quorvane-gl reads its Cg files from its working directory, where the build puts them.
cd "$app/glviewer/app"
exec ./quorvane-gl "${files[@]}"
