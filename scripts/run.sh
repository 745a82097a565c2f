#!/usr/bin/env bash
# Builds Quibly (Release) and starts it with the embedded local backend.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build/release" Release -DQUIBLY_BUILD_TESTS=OFF -DQUIBLY_BUILD_BENCH=OFF
exec "$here/build/release/src/quibly" "$@"
