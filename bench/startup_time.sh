#!/usr/bin/env bash
# Start-up cost of Quibly: time from exec to its first mapped window and the resident memory
# once it settled, on a private Xvfb display with throw-away data folders, over a few runs; with
# each run, the app's own start trace (milliseconds since the process began at each step up to
# the main window's first paint: QUIBLY_START_TRACE) shows where the time went.
# Goals: first window under 300 ms, resident memory under 60 MB (Release build).
#   usage: bench/startup_time.sh [path/to/quibly] [runs]
# Run it inside `dbus-run-session` so that no desktop session is touched.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/release/src/quibly}"
runs="${2:-5}"
display=":79"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 1 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

for run in $(seq 1 "$runs"); do
  tmp="$(mktemp -d)"
  start=$(date +%s%N)
  DISPLAY="$display" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
    XDG_RUNTIME_DIR="$tmp" QUIBLY_START_TRACE=1 "$binary" >/dev/null 2>"$tmp/stderr" & quibly=$!
  # xdotool's own --sync waits half a second between looks: look every 5 ms instead.
  until DISPLAY="$display" xdotool search --onlyvisible --pid "$quibly" >/dev/null 2>&1; do sleep 0.005; done
  shown=$(date +%s%N)
  sleep 2
  rss=$(awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$quibly/status")
  kill "$quibly"; wait "$quibly" 2>/dev/null || true
  echo "run $run: first window after $(( (shown - start) / 1000000 )) ms, resident ${rss} MB"
  grep '^start-trace' "$tmp/stderr" | sed 's/^start-trace/   /' || true
  rm -rf "$tmp"
done
