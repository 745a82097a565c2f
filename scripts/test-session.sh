#!/usr/bin/env bash
# Runs ctest in a build folder inside one private desktop session (Xvfb, window manager,
# unlocked keyring, accessibility bus, session bus) shared by the whole run; the tests'
# launcher sees it and does not open one per test. Extra arguments go to ctest.
#   scripts/test-session.sh <build folder> [ctest args...]
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift
cd "$build" || exit 1
exec "$here/tests/support/session/private-session.sh" ctest --output-on-failure --parallel "$(nproc)" "$@"
