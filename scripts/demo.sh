#!/usr/bin/env bash
# make demo: the road of one typical use on a display of its own (Xvfb + openbox), with no desktop
# needed, saving a window screenshot of each step into docs/screenshots/.
#   demo.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[[ -x $build/tests/e2e/shotcheck ]] ||
  { echo "demo: $build/tests/e2e/shotcheck is missing: the demo needs the tests built (PROCBENCH_TESTS=ON)" >&2; exit 1; }
bash tests/e2e/e2e.sh "$build" docs/screenshots
