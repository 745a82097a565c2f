#!/usr/bin/env bash
# Idle cost of a running Quibly: starts it on a private Xvfb display with throw-away data
# folders, lets it settle, then reports the CPU time it used over the next 60 s (utime +
# stime from /proc) and how many times it woke up (voluntary context switches).
# Goal: no periodic wake-ups beyond the update timer, so a few milliseconds at most.
#   usage: bench/idle_cpu.sh [path/to/quibly] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$here/build/release/src/quibly}"
seconds="${2:-60}"
tmp="$(mktemp -d)"
trap 'kill $quibly $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT

Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
sleep 1
DISPLAY=:77 XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
  XDG_RUNTIME_DIR="$tmp" "$binary" >/dev/null 2>&1 & quibly=$!
sleep 5

ticks() { awk '{print $14 + $15}' "/proc/$quibly/stat"; }
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$quibly/status"; }
t0=$(ticks); s0=$(switches)
sleep "$seconds"
t1=$(ticks); s1=$(switches)
hz=$(getconf CLK_TCK)
echo "idle over ${seconds}s: cpu $(( (t1 - t0) * 1000 / hz )) ms, wake-ups $(( s1 - s0 ))"
