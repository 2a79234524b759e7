#!/usr/bin/env bash
# Installs the Debian 12 packages of one layer, then configures and builds the
# shell in build/. Installs nothing that is already there.
#   setup.sh [--dry-run] [build|test] [CMAKE_ARGS...]
# build: what building and running the shell needs (scripts/run.sh);
# test (the default): that and what the tests need (scripts/test.sh).
# --dry-run prints the layer's packages and the missing ones, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
# The failing tool's own words are above this line; it names the step.
trap 'echo "setup.sh: \"$BASH_COMMAND\" failed with status $?; its output is above" >&2' ERR

dry_run=false
if [ "${1:-}" = --dry-run ]; then
  dry_run=true
  shift
fi
layer=test
case ${1:-} in
  build | test) layer=$1 && shift ;;
esac

build_packages=(
  cmake g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev liburiparser-dev
  nlohmann-json3-dev libegl-dev libx11-dev
  # IDNA as the engine does it (ICU, which WebKitGTK uses)
  libicu-dev
  # the cookie store is judged before the engine opens it
  libsqlite3-dev
  # Wayland: the client library, and the activation protocol's XML for
  # wayland-scanner
  libwayland-dev wayland-protocols
  # applies the project's patches to the webview header
  patch
  # the stand-in web application; the shell hands links on to xdg-open
  python3 xdg-utils
  # the system's trust for configure's https fetches (CMake's download, npm)
  ca-certificates
)
# Configure fetches the webview header with npm. A Node.js from elsewhere
# brings its own npm, which Debian's npm package conflicts with.
command -v npm >/dev/null || build_packages+=(npm)

test_packages=(
  # Boost.URL, header-only: the Windows build's address parser
  libboost1.81-dev
  # xauth: xvfb-run needs it
  libgtest-dev libgmock-dev xvfb xauth xdotool x11-utils imagemagick
  # the clipboard and notification tests: another program on the display, a
  # private session bus and a notification service on it
  python3-gi gir1.2-gtk-3.0 dbus-daemon
  # the media test's microphone: a sound server of its own with a null source;
  # the spelling test's dictionary
  pulseaudio hunspell-en-us
  # the recovery test's network namespace: ip brings its loopback up, then
  # gives it a route
  iproute2
  clang-14 libclang-rt-14-dev chromium
  # the Wayland tests: a headless compositor, its screenshots, and the
  # keymap of the tests' virtual keyboard
  sway grim libxkbcommon-dev
  # Windows cross build and its tests
  g++-mingw-w64-x86-64 wine64 nsis
  # the format check; git lists the project's own files for it
  clang-format black git
  # packaging (libglib2.0-bin: gio, the launcher the package test starts the entry with)
  dpkg-dev fakeroot desktop-file-utils lintian libglib2.0-bin
)

packages=("${build_packages[@]}")
[ "$layer" = build ] || packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
if $dry_run; then
  echo "$layer layer: ${packages[*]}"
  echo "missing: ${missing[*]}"
  exit 0
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  # Through env: sudo drops the caller's environment.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
fi

# The build layer leaves the tests out of a new build tree, since their
# packages may be missing; the test layer puts them in.
config=()
targets=()
if [ "$layer" = test ]; then
  config=(-DDESKTOP_SHELL_TESTS=ON)
else
  [ -f build/CMakeCache.txt ] || config=(-DDESKTOP_SHELL_TESTS=OFF)
  targets=(--target desktop-shell)
fi
build_type=${BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" "${config[@]}" "$@"
cmake --build build --parallel "$(nproc)" "${targets[@]}"
