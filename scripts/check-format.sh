#!/usr/bin/env bash
# Checks that the C++ sources are laid out as .clang-format says; --apply rewrites them instead
# (make format). Exits non-zero when a file differs.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=check
[[ "${1:-}" == --apply ]] && mode=apply
formatter=$(command -v clang-format || command -v clang-format-14 || true)
if [[ -z "$formatter" ]]; then
  echo "check-format: clang-format is not installed" >&2
  exit 1
fi
mapfile -t files < <(find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [[ $mode == apply ]]; then
  "$formatter" -i --style=file "${files[@]}"
  echo "check-format: formatted ${#files[@]} files"
else
  "$formatter" --dry-run --Werror --style=file "${files[@]}"
  echo "check-format: ${#files[@]} files as .clang-format says"
fi
