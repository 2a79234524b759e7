#!/usr/bin/env bash
# Sets up and builds, then runs every test. The end-to-end tests start
# private Xvfb displays of their own, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
