#!/usr/bin/env bash
# Line and branch coverage of src/imaging from the whole test suite plus the kept fuzz corpus,
# with clang's source-based coverage: build-cov/html/index.html, and a summary on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-cov # the coverage preset's folder (CMakePresets.json)

cmake --preset coverage >/dev/null
cmake --build --preset coverage

rm -rf "$build/profiles" "$build/html"
mkdir -p "$build/profiles"
# The preset sends each test process's profile to $build/profiles.
ctest --preset coverage || true
llvm-profdata merge -sparse "$build"/profiles/*.profraw -o "$build/coverage.profdata"

# Every test program that holds the image layer: the first one named, the rest as -object.
objects=()
while IFS= read -r binary; do
  [[ ${#objects[@]} -eq 0 ]] && objects=("$binary") || objects+=(-object "$binary")
done < <(find "$build/tests" -type f -executable -newer "$build/CMakeCache.txt" ! -name '*.sh' ! -name '*.so' \
         -exec sh -c 'llvm-cov report "$1" -instr-profile="$2" >/dev/null 2>&1' _ {} "$build/coverage.profdata" \; -print | sort)
# Only src/imaging: everything else is left out by name.
only='(tests/|autogen|src/app/|src/ui/|src/rtl/|bench/|tools/|fuzz/|^/usr/)'
llvm-cov show "${objects[@]}" -instr-profile="$build/coverage.profdata" -format=html -show-branches=count \
  -ignore-filename-regex="$only" -output-dir="$build/html" >/dev/null
llvm-cov report "${objects[@]}" -instr-profile="$build/coverage.profdata" -ignore-filename-regex="$only"
echo "coverage: $build/html/index.html"
