#!/usr/bin/env bash
# Checks that every C++ source and header keeps the format of .clang-format
# (Debian's clang-format); prints the places that do not and fails.
# With --fix, formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests tools bench -name '*.cpp' -o -name '*.h' | sort)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if clang-format --dry-run --Werror "${files[@]}"; then
  echo "format: ${#files[@]} files as .clang-format says"
else
  echo "format: the files above differ from .clang-format; bash scripts/check-format.sh --fix" >&2
  exit 1
fi
