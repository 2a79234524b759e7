#!/usr/bin/env bash
# Makes the README's picture again: the real shell's window on the stand-in
# web application, in a private Xvfb display, written to docs/window.png (or
# the file given). It needs the build and, of the set-up's test layer, Xvfb,
# xdotool and ImageMagick. DESKTOP_SHELL names a shell built elsewhere.
#   screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window.png}
shell=${DESKTOP_SHELL:-}
if [ -z "$shell" ]; then
  shell=./build/cmd/desktop-shell/desktop-shell
  [ -x "$shell" ] || bash scripts/setup.sh build
fi

state=$(mktemp -d)
pids=()
stop() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$state"
}
trap stop EXIT

# Each waits for what the one before it makes, each within 20 s.
wait_for() {
  for _ in $(seq 400); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  echo "screenshot.sh: $2 did not come within 20 s" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1024x680x24 -nolisten tcp 3>"$state/display" \
  >/dev/null 2>&1 &
pids+=($!)
wait_for '[ -s "$state/display" ]' "the Xvfb display"
export DISPLAY=":$(head -n 1 "$state/display")"

python3 standin/server.py --port 0 --port-file "$state/port" \
  --log "$state/requests" &
pids+=($!)
wait_for '[ -s "$state/port" ]' "the stand-in's port"

# A profile of its own and no session bus, so that no window of the user's
# takes the start over and nothing of the user's is shown.
mkdir -p "$state/home" "$state/runtime"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$state/home" \
  XDG_RUNTIME_DIR="$state/runtime" NO_AT_BRIDGE=1 \
  ZUV_SERVER="http://127.0.0.1:$(cat "$state/port")" "$shell" \
  >"$state/shell.log" 2>&1 &
pids+=($!)
# The entry page sends a beacon from its load event.
wait_for 'grep -q "\"/beacon\"" "$state/requests"' "the entry page's load"
wid=$(xdotool search --sync --onlyvisible --name 'VA Dorodu Dedudoz' | head -n 1)

# Taken once two pictures a moment apart are the same: the page is drawn.
previous=
wait_for 'current=$(import -window "$wid" rgb:- | md5sum) &&
  [ "$current" = "$previous" ] || { previous=$current; false; }' \
  "a still picture of the window"
import -window "$wid" "$out"
echo "wrote $out"
