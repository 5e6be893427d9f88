#!/usr/bin/env bash
# make bench: runs the Release benchmark program of a build directory; prints its table and writes
# the same rows to <build>/bench/results.json. Extra arguments go to the program
# (--smoke, --benchmark_filter=..., --benchmark_repetitions=...).
set -euo pipefail
build=${1:-build}
shift || true
bin="$build/bench/procbench_bench"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [[ "$type" != Release ]]; then
  echo "bench: $build is a '${type:-unconfigured}' build; measure a Release build (cmake --preset release; make bench does)" >&2
  exit 1
fi
if [[ ! -x "$bin" ]]; then
  echo "bench: $bin is missing; configure $build with -DPROCBENCH_BENCH=ON (the release preset has it)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
exec "$bin" --out="$build/bench/results.json" "$@"
