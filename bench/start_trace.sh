#!/usr/bin/env bash
# Where Quibly's start goes: the start trace (milliseconds since the process began, to the main
# window's first paint and after) on a private Xvfb display and D-Bus session, with throw-away
# data folders, over a few runs. Compare the "main window painted" line across changes.
#   usage: bench/start_trace.sh [path/to/quibly] [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/release/src/quibly}"
runs="${2:-3}"
display=":78"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 1 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

for run in $(seq 1 "$runs"); do
  tmp="$(mktemp -d)"
  echo "run $run:"
  DISPLAY="$display" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
    XDG_RUNTIME_DIR="$tmp" QUIBLY_START_TRACE=1 \
    dbus-run-session -- timeout 4 "$binary" 2>&1 | grep '^start-trace' || true
  rm -rf "$tmp"
done
