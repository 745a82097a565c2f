#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test inside one private desktop
# session (scripts/test-session.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/check-format.sh"
"$here/scripts/build.sh" "$here/build/test" Debug
exec "$here/scripts/test-session.sh" "$here/build/test" "$@"
