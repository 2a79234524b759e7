#!/usr/bin/env bash
# Builds the shell with the set-up's build layer, then opens it on the
# stand-in web application: the stand-in listens on loopback, ZUV_SERVER
# points at it, and it stops when the window is closed. DESKTOP_SHELL names a
# shell built elsewhere, and the set-up is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
shell=${DESKTOP_SHELL:-}
if [ -z "$shell" ]; then
  bash scripts/setup.sh build
  shell=./build/cmd/desktop-shell/desktop-shell
fi

state=$(mktemp -d)
python3 standin/server.py --port "${STANDIN_PORT:-0}" --port-file "$state/port" &
standin=$!
stop_standin() {
  if [ -n "$standin" ]; then
    kill "$standin" 2>/dev/null || true
    wait "$standin" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap stop_standin EXIT

fail() {
  echo "run.sh: the stand-in web application did not start: $*" >&2
  exit 1
}
# It listens within a fraction of a second; one with no port after 10 s is stuck.
for _ in $(seq 200); do
  [ -s "$state/port" ] && break
  if ! kill -0 "$standin" 2>/dev/null; then
    status=0
    wait "$standin" || status=$?
    standin=
    fail "it ended with status $status${STANDIN_PORT:+ (is port $STANDIN_PORT taken?)}"
  fi
  sleep 0.05
done
[ -s "$state/port" ] || fail "no port after 10 s"

status=0
ZUV_SERVER="http://127.0.0.1:$(cat "$state/port")" "$shell" || status=$?
exit "$status"
