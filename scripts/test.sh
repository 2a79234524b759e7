#!/usr/bin/env bash
# Sets up both layers (the build's packages and the tests'), builds, then runs
# every test. The end-to-end tests start private Xvfb displays and headless
# sway compositors of their own, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
status=0
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@" || status=$?
# CTest names the skipped tests but shows no output of theirs; each says why
# on a line of its own.
grep -h '^skipped: ' build/Testing/Temporary/LastTest.log 2>/dev/null || true
exit "$status"
