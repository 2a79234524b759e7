#!/usr/bin/env bash
# Installs what building and testing the shell needs on Debian 12, then
# configures and builds it in build/. Installs nothing that is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev liburiparser-dev
  nlohmann-json3-dev libegl-dev
  # Boost.URL, header-only: the Windows build's address parser
  libboost1.81-dev
  # tests (xauth: xvfb-run needs it)
  libgtest-dev libgmock-dev python3 xvfb xauth xdotool x11-utils imagemagick
  clang-14 libclang-rt-14-dev chromium
  # Windows cross build and its tests
  g++-mingw-w64-x86-64 wine64 nsis
  # packaging (libglib2.0-bin: gio, the launcher the package test starts the entry with)
  dpkg-dev fakeroot desktop-file-utils lintian libglib2.0-bin
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
fi

build_type=${BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" "$@"
cmake --build build --parallel "$(nproc)"
