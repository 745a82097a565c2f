#!/usr/bin/env bash
# build.sh <build-dir> <build-type> [extra cmake args...] [--target <target>...]
# Arguments from --target on go to the build step (what to build); the others configure.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; type="$2"; shift 2
configure=(); targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ]; then shift; targets=(--target "$@"); break; fi
  configure+=("$1"); shift
done

# WORKAROUND: CMake's automoc keeps a stale list of Q_OBJECT headers when the globbed
# source folders gain or lose files between two builds of one build folder, and linking then
# fails on missing meta-objects. Start the generated moc files afresh whenever the set of
# source files changed.
listing="$(cd "$here" && find src tests bench -type f \( -name '*.h' -o -name '*.cpp' \) | sort | md5sum)"
if [ -d "$dir" ] && [ "$(cat "$dir/.quibly-sources" 2>/dev/null)" != "$listing" ]; then
  find "$dir" -maxdepth 3 -type d -name '*_autogen' -prune -exec rm -rf {} +
fi

# Compiler cache: work trees and build folders of one machine share their objects (paths under
# the base folder are compared relative to it).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$here")}"
  export CCACHE_NOHASHDIR=1
  # The tests' precompiled header: without these, ccache never reuses a compile that used it.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "${configure[@]}" >/dev/null
cmake --build "$dir" --parallel "${QUIBLY_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
echo "$listing" > "$dir/.quibly-sources"
