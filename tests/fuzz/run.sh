#!/usr/bin/env bash
# Builds one fuzz target with clang and runs it for a bounded time on a copy
# of its seed corpus, so that the corpus in the repository stays as it is.
#   run.sh TARGET BUILD_DIR [CMAKE_ARGUMENTS...]
# FUZZ_CXX (default clang++-14) and FUZZ_SECONDS (default 20) override; a
# CMAKE_GENERATOR in the environment is used for the build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=$1
build=$(mkdir -p "$2" && cd "$2" && pwd)/$target
seconds=${FUZZ_SECONDS:-20}
shift 2

[ -d "$here/${target}_corpus" ] || { echo "no corpus for $target" >&2; exit 2; }
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" "$@" >/dev/null
cmake --build "$build" --target "fuzz_$target" --parallel "$(nproc)"

corpus="$build/corpus"
rm -rf "$corpus" "$build/artifacts"
mkdir -p "$corpus" "$build/artifacts"
cp "$here/${target}_corpus"/* "$corpus/"
# A dictionary of the input's tokens, when the target has one.
dict=()
[ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
# New inputs go to the copy; a crash leaves its input in artifacts/.
"$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
  -artifact_prefix="$build/artifacts/" "$corpus"
