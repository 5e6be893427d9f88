#!/usr/bin/env bash
# Line and branch coverage of src/imaging from the whole test suite plus the kept fuzz corpus,
# with clang's source-based coverage: build-cov/html/index.html, and a summary on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-cov
generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
flags="-fprofile-instr-generate -fcoverage-mapping"

cmake -S . -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DPROCBENCH_BENCH=OFF >/dev/null
cmake --build "$build" --parallel

rm -rf "$build/profiles" "$build/html"
mkdir -p "$build/profiles"
# %p: one profile per process (ctest runs every test in a process of its own); %m merges runs of
# the same binary.
(cd "$build" && LLVM_PROFILE_FILE="$PWD/profiles/%p-%m.profraw" ctest --timeout 1200 -j2 --output-on-failure) || true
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
