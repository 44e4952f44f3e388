#!/usr/bin/env bash
# Installs what is missing, builds, and starts quorvane on its built-in sample model (any
# arguments are passed on as the files to open). With --gl first it starts quorvane-gl, the
# OpenGL edition, instead: on the files named, or on the same sample when none is.
set -euo pipefail
cd "$(dirname "$0")/.."
gl=0
if [ "${1:-}" = --gl ]; then gl=1; shift; fi
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$gl" -eq 0 ]; then
  cmake --build build/release -j "$(nproc)" --target quorvane
  exec build/release/engine/modules/tools/d3dviewer/app/quorvane "$@"
fi
cmake --build build/release -j "$(nproc)" --target quorvane-gl quorvane_sample
sample=$PWD/build/release/engine/modules/tools/d3dviewer/app/quorvane-sample.FFB
files=()
for f in "$@"; do files+=("$(realpath -m -- "$f")"); done
((${#files[@]})) || files=("$sample")
# quorvane-gl reads its Cg files from its working directory, where the build puts them.
cd build/release/engine/modules/tools/glviewer/app
exec ./quorvane-gl "${files[@]}"
