#!/usr/bin/env bash
# Fails when a function in src/ is harder to follow than clang-tidy's cognitive complexity of 25
# allows. Needs a build folder with compile_commands.json (any configured build has one).
#   scripts/check-complexity.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "check-complexity: $build/compile_commands.json is missing; configure $build first" >&2
  exit 1
fi
config='{Checks: "-*,readability-function-cognitive-complexity", CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: 25}]}'
report=$(git ls-files 'src/*.cpp' | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --config="$config" 2>/dev/null \
  | grep 'warning: function .* has cognitive complexity' | sort -u || true)
if [[ -n $report ]]; then
  echo "$report"
  echo "check-complexity: $(wc -l <<<"$report") functions above 25"
  exit 1
fi
echo "check-complexity: every function in src/ at 25 or below"
