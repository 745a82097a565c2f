#!/usr/bin/env bash
# Builds everything and runs every test inside a private D-Bus session with an Xvfb display.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build/test" Debug
exec dbus-run-session -- "$here/scripts/test-session.sh" "$here/build/test" "$@"
