#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; packages already present are left alone.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  cmake make ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev pkg-config
  # libraries the programs link
  zlib1g-dev libdeflate-dev libpng-dev libjpeg-dev libtiff-dev libwxgtk3.2-dev libgtk-3-dev
  # OpenGL, EGL and Mesa's software rasteriser for headless drawing
  libgl-dev libegl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  # the shader compiler behind our Cg layer
  glslang-dev glslang-tools spirv-cross libspirv-cross-c-shared-dev
  # test programs for the Emotion Engine, and a reference emulator for its benchmark
  binutils-mipsel-linux-gnu qemu-user
  # the real programs under a virtual display, bare and under a window manager
  xvfb xdotool x11-utils imagemagick openbox fluxbox icewm libx11-dev libxdamage-dev
)

# One query for all of them: dpkg answers each package asked for one at a time in over 20 ms.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
