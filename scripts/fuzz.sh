#!/usr/bin/env bash
# fuzz.sh [seconds] [target...]
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer) and runs each for
# `seconds` (default 600), in turn. New inputs gather in <build>/corpus/<target>, inputs that
# crash in <build>/artifacts/<target>/; a crash is reported and the run goes on, so that one
# fault does not hide the next. With 0 seconds each target reads its seed inputs
# (fuzz/corpus/<target>) once and the script fails on the first crash: the test suite does that.
# Targets: json_value json_request http_request stored_document write_path (default: all).
# write_path runs with a time limit per input (-timeout, also over the seed inputs): an input
# that takes longer fails like a crash, and one that takes a while is reported (slow-unit-*).
# QUIBLY_FUZZ_BUILD: the build folder (default build/fuzz).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(json_value json_request http_request stored_document write_path)
fi
# Seconds per input; generous beside what the largest seeds take under the sanitizers (about
# 1 s), far below what a write whose cost grows with the square of its size takes.
QUIBLY_FUZZ_TIMEOUT="${QUIBLY_FUZZ_TIMEOUT:-10}"
dir="${QUIBLY_FUZZ_BUILD:-$here/build/fuzz}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$here")}"
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here/fuzz" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
targetNames=()
for t in "${targets[@]}"; do targetNames+=("${t}_fuzzer"); done
cmake --build "$dir" --parallel "${QUIBLY_BUILD_JOBS:-2}" --target "${targetNames[@]}" >/dev/null

for t in "${targets[@]}"; do
  seeds="$here/fuzz/corpus/$t"
  limits=()
  if [ "$t" = write_path ]; then
    limits=(-timeout="$QUIBLY_FUZZ_TIMEOUT" -report_slow_units=2)
  fi
  if [ "$seconds" -eq 0 ]; then
    mkdir -p "$dir/artifacts/$t"
    if ! "$dir/${t}_fuzzer" -runs=0 "${limits[@]}" -artifact_prefix="$dir/artifacts/$t/" "$seeds" \
      >"$dir/$t-seeds.log" 2>&1; then
      cat "$dir/$t-seeds.log"
      exit 1
    fi
    echo "$t: $(tail -n 1 "$dir/$t-seeds.log")"
    continue
  fi
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
  log="$dir/$t.log"
  # -fork with -ignore_crashes: the run outlives a crash and keeps looking.
  "$dir/${t}_fuzzer" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -max_total_time="$seconds" "${limits[@]}" \
    -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "$seeds" >"$log" 2>&1 || true
  echo "$t: $(grep -E '^#[0-9]+: cov' "$log" | tail -n 1)"
  crashes=$(find "$dir/artifacts/$t" -type f | wc -l)
  echo "$t: $crashes crashing inputs in $dir/artifacts/$t (log: $log)"
done
