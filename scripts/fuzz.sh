#!/usr/bin/env bash
# fuzz.sh [seconds] [target...]
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer) and runs each for
# `seconds` (default 600), in turn. New inputs gather in <build>/corpus/<target>, inputs that
# crash in <build>/artifacts/<target>/; a crash is reported and the run goes on, so that one
# fault does not hide the next. With 0 seconds each target reads its seed inputs
# (fuzz/corpus/<target>) once and the script fails on the first crash: the test suite does that.
# Targets: json_value json_request http_request stored_document (default: all).
# QUIBLY_FUZZ_BUILD: the build folder (default build/fuzz).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(json_value json_request http_request stored_document)
fi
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
  if [ "$seconds" -eq 0 ]; then
    if ! "$dir/${t}_fuzzer" -runs=0 "$seeds" >"$dir/$t-seeds.log" 2>&1; then
      cat "$dir/$t-seeds.log"
      exit 1
    fi
    echo "$t: $(tail -n 1 "$dir/$t-seeds.log")"
    continue
  fi
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
  log="$dir/$t.log"
  # -fork with -ignore_crashes: the run outlives a crash and keeps looking.
  "$dir/${t}_fuzzer" -fork=1 -ignore_crashes=1 -max_total_time="$seconds" \
    -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "$seeds" >"$log" 2>&1 || true
  echo "$t: $(grep -E '^#[0-9]+: cov' "$log" | tail -n 1)"
  crashes=$(find "$dir/artifacts/$t" -type f | wc -l)
  echo "$t: $crashes crashing inputs in $dir/artifacts/$t (log: $log)"
done
