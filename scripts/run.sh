#!/usr/bin/env bash
# Sets up and builds, then opens the shell on the stand-in web application:
# the stand-in listens on loopback, ZUV_SERVER points at it, and it stops when
# the window is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

state=$(mktemp -d)
python3 standin/server.py --port "${STANDIN_PORT:-0}" --port-file "$state/port" &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null; rm -rf "$state"' EXIT
for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.05; done

status=0
ZUV_SERVER="http://127.0.0.1:$(cat "$state/port")" ./build/cmd/desktop-shell/desktop-shell || status=$?
exit "$status"
