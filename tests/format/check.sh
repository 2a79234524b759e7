#!/usr/bin/env bash
# Fails when the project's own C++ or Python is not formatted as clang-format
# (.clang-format) and black (pyproject.toml) would write it; prints what they
# would change. Fix with: bash tests/format/check.sh --fix
set -euo pipefail
cd "$(dirname "$0")/../.."
fix=${1:-}
mapfile -t cpp < <(git ls-files '*.cpp' '*.hpp' '*.c' '*.h')
mapfile -t python < <(git ls-files '*.py')
clang_format=$(command -v clang-format-14 || command -v clang-format)
if [ "$fix" = --fix ]; then
  "$clang_format" -i "${cpp[@]}"
  black -q "${python[@]}"
  exit 0
fi
status=0
"$clang_format" --dry-run --Werror "${cpp[@]}" || status=1
black --check --diff -q "${python[@]}" || status=1
exit "$status"
