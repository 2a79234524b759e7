#!/usr/bin/env bash
# Runs the unit tests of the sanitizer tree (see build.sh); any report fails
# the run.
#   run.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp
# The accessibility bridge keeps a D-Bus connection it never frees; the
# end-to-end tests run without it too.
export NO_AT_BRIDGE=1
ctest --test-dir "$build" -L unit --output-on-failure --parallel "$(nproc)"
