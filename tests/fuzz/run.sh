#!/usr/bin/env bash
# Runs one fuzz target of the sanitizer tree for a bounded time on a copy of
# its seed corpus, so that the corpus in the repository stays as it is.
#   run.sh PROGRAM SEEDS RUN_DIR
# SEEDS is the target's name beside this file: SEEDS_corpus/ and, when there
# is one, the dictionary SEEDS.dict. FUZZ_SECONDS (default 20) overrides.
set -euo pipefail
program=$1
seeds=$2
run=$3
seconds=${FUZZ_SECONDS:-20}

[ -d "${seeds}_corpus" ] || { echo "no corpus ${seeds}_corpus" >&2; exit 2; }
corpus="$run/corpus"
rm -rf "$corpus" "$run/artifacts"
mkdir -p "$corpus" "$run/artifacts"
cp "${seeds}_corpus"/* "$corpus/"
dict=()
[ -f "$seeds.dict" ] && dict=(-dict="$seeds.dict")
# New inputs go to the copy; a crash leaves its input in artifacts/.
"$program" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
  -artifact_prefix="$run/artifacts/" "$corpus"
