#!/usr/bin/env bash
# Configures and builds the project once more with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of its own: the unit test programs and
# the libFuzzer targets (whose coverage reaches the program's own code).
#   build.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGUMENTS...]
# SANITIZER_CXX and SANITIZER_CC (default clang++-14, clang-14) override; a
# CMAKE_GENERATOR in the environment is used for the build.
set -euo pipefail
source_dir=$1
build=$2
shift 2

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${SANITIZER_CXX:-clang++-14}" \
  -DCMAKE_C_COMPILER="${SANITIZER_CC:-clang-14}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DDESKTOP_SHELL_SANITIZED=ON -DDESKTOP_SHELL_WINDOWS_TESTS=OFF \
  "$@" >/dev/null
cmake --build "$build" --target unit_test_programs fuzz_targets \
  --parallel "$(nproc)"
