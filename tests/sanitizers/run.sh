#!/usr/bin/env bash
# Builds the project once more with AddressSanitizer and UndefinedBehavior-
# Sanitizer in a tree of its own and runs its unit tests there; any report
# fails the run.
#   run.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGUMENTS...]
# SANITIZER_CXX and SANITIZER_CC (default clang++-14, clang-14) override; a
# CMAKE_GENERATOR in the environment is used for the build.
set -euo pipefail
source_dir=$1
build=$2
shift 2

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${SANITIZER_CXX:-clang++-14}" \
  -DCMAKE_C_COMPILER="${SANITIZER_CC:-clang-14}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DDESKTOP_SHELL_SANITIZED=ON "$@" >/dev/null
cmake --build "$build" --target unit_test_programs --parallel "$(nproc)"

here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp
# The accessibility bridge keeps a D-Bus connection it never frees; the
# end-to-end tests run without it too.
export NO_AT_BRIDGE=1
ctest --test-dir "$build" -L unit --output-on-failure --parallel "$(nproc)"
