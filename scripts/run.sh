#!/usr/bin/env bash
# Installs what is missing, builds, and starts quorvane on its built-in sample model
# (any arguments are passed on as the files to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target quorvane
exec build/release/engine/modules/tools/d3dviewer/app/quorvane "$@"
