#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for SECONDS (default 600).
# The corpus grows in build-fuzz/fuzz/corpus across runs, starting from the seeds and the kept
# corpus in fuzz/corpus; crashes, hangs (an input over the timeout) and memory blow-ups land in
# build-fuzz/fuzz/artifacts and make the script fail. The fuzzers run side by side, each for its
# SECONDS, as many at once as this machine gives us cores and at most four (FUZZ_JOBS says
# otherwise): each may take up to 2.5 GB. FUZZ_TARGETS="tiff webp" runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=build-fuzz # the fuzz preset's folder (CMakePresets.json)

cmake --preset fuzz >/dev/null
# The loader over every format, the selection geometry, and each format's own target (its seeds
# are its kept corpus, fuzz/corpus/<format>).
formats=$(sed -n 's/^set(PROCBENCH_FORMAT_FUZZERS\(.*\))$/\1/p' fuzz/formats.cmake)
targets=(loader selection $formats)
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -ra targets <<<"$FUZZ_TARGETS"
fi
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}" make_seeds

dir="$build/fuzz"
mkdir -p "$dir/artifacts" "${targets[@]/#/$dir/corpus/}"
QT_QPA_PLATFORM=offscreen "$dir/make_seeds" "$dir/seeds/loader" "$dir/seeds/selection"

# The sanitizer options the preset gives its build and tests, as CMake itself echoes them: the
# fuzzers run with the same.
while IFS= read -r assignment; do
  export "$assignment"
done < <(cmake --preset fuzz -N | sed -n '/^Preset environment variables:/,$ s/^  \([A-Z_][A-Z0-9_]*\)="\(.*\)"$/\1=\2/p')
[[ -n ${ASAN_OPTIONS:-} && -n ${UBSAN_OPTIONS:-} ]] || { echo "fuzz: the fuzz preset sets no sanitizer options" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
# fuzz_one TARGET: runs it, then says how it went; fails when it found something.
fuzz_one() {
  local target=$1 log="$dir/fuzz_$1.log" kept=() seeds=() failed=0
  [[ -d $dir/seeds/$target ]] && seeds=("$dir/seeds/$target")
  [[ -d fuzz/corpus/$target ]] && kept=("fuzz/corpus/$target")
  # Inputs are at most a megapixel, which decodes in well under a second even under the
  # sanitizers, so an input that takes 10 s is a hang (a shorter limit gives false hangs on a busy
  # machine). 2.5 GB is room for a megapixel image in both storages plus the decoders.
  if ! "$dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" \
      "$dir/corpus/$target" "${seeds[@]}" "${kept[@]}" >"$log" 2>&1; then
    echo "fuzz: $target FAILED, see $log and $dir/artifacts"
    tail -n 40 "$log"
    failed=1
  fi
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" | sed "s/^/fuzz: $target: /" || true
  return $failed
}

jobs=${FUZZ_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
status=0 running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  echo "fuzz: $target for $seconds s"
  fuzz_one "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
