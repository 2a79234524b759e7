#!/usr/bin/env bash
# Sets up both layers (the build's packages and the tests'), builds, then runs
# every test. The end-to-end tests start private Xvfb displays and headless
# sway compositors of their own, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
status=0
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@" || status=$?
# A skipped case passes in CTest's count, and unittest says why only in the
# middle of the test's output: each is named here, with its reason.
sed -n "s/^\(.*\) \.\.\. skipped '\(.*\)'\$/skipped: \1: \2/p" \
  build/Testing/Temporary/LastTest.log 2>/dev/null || true
exit "$status"
