#!/usr/bin/env bash
# make demo: the road of one typical use on a display of its own (Xvfb + openbox), with no desktop
# needed, saving a window screenshot of each step into SHOTS_DIR (BUILD_DIR/demo unless given; the
# README's pictures are docs/screenshots/, written by `make demo REFRESH=1`).
#   demo.sh BUILD_DIR [SHOTS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shots=${2:-$build/demo}
[[ -x $build/tests/e2e/shotcheck ]] ||
  { echo "demo: $build/tests/e2e/shotcheck is missing: the demo needs the tests built (PROCBENCH_TESTS=ON)" >&2; exit 1; }
bash tests/e2e/e2e.sh "$build" "$shots"
