#!/usr/bin/env bash
# The benchmark: builds the release configuration and the bench's programs in
# build-bench/ (or BENCH_BUILD_DIR), runs the shell and the bare web engine in
# turns and prints the results table, also written to bench/results.md.
#   bash bench/run.sh [--pairs N] [--clicks N] [--settle S] [--out FILE]
# A Windows executable (BENCH_WINDOWS_EXE, or the test build's cross build if
# it is there) gets a size row, beside the webview library's minimum built the
# same way (BENCH_WINDOWS_BASELINE, or the cross build's). The results file's
# sections from its first "## " heading on are written by hand and kept.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDESKTOP_SHELL_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target \
  desktop-shell bench_baseline bench_handler_stamp bench_spawn_floor

args=(
  --shell "$build/cmd/desktop-shell/desktop-shell"
  --baseline "$build/bench/bench_baseline"
  --handler "$build/bench/bench_handler_stamp"
  --spawn-floor "$build/bench/bench_spawn_floor"
  --json "$build/results.json"
  --out bench/results.md
)
windows_exe=${BENCH_WINDOWS_EXE:-build/windows/cmd/desktop-shell/desktop-shell.exe}
if [ -f "$windows_exe" ]; then
  args+=(--windows-exe "$windows_exe")
fi
windows_baseline=${BENCH_WINDOWS_BASELINE:-build/windows/bench/bench_baseline.exe}
if [ -f "$windows_baseline" ]; then
  args+=(--windows-baseline "$windows_baseline")
fi
exec python3 bench/bench.py "${args[@]}" "$@"
