#!/usr/bin/env bash
# Quibly's start against CopyQ's (a Qt tool that, like Quibly, users keep running), in one run
# on one private display: N starts of each, alternating, from exec to the first mapped window,
# the resident memory once it settled, and Quibly's own start trace (QUIBLY_START_TRACE) for
# each of its runs. Quibly starts signed in (an account signed up on the embedded backend by
# bench/startup_profile, onboarding done); CopyQ starts on a profile of its own that one
# uncounted start made. Everything runs in a private D-Bus session with an Xvfb display, a
# window manager, an unlocked keyring and the accessibility bus switched on (as on the desktop
# of a Quibly user), with throw-away XDG folders. Installs CopyQ (scripts/bench-tools.sh).
#   usage: bench/startup_side_by_side.sh [path/to/quibly] [runs] [path/to/earlier/quibly]
# With a third argument, an earlier build of Quibly takes its turn in every run too (a change's
# before and after under the same load: the machine's other work moves single runs a lot).
# Build both first: cmake --build build/release --target quibly startup_profile
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" != "--in-session" ]; then
  "$here/scripts/bench-tools.sh"
  binary="$(realpath "${1:-$here/build/release/src/quibly}")"
  # The profile tool of the binary's build folder, else of build/release (QUIBLY_PROFILE_TOOL wins).
  profile_tool="${QUIBLY_PROFILE_TOOL:-$(dirname "$binary")/../bench/startup_profile}"
  [ -x "$profile_tool" ] || profile_tool="$here/build/release/bench/startup_profile"
  [ -x "$profile_tool" ] || { echo "startup_side_by_side: build startup_profile first" >&2; exit 1; }
  profile_tool="$(realpath "$profile_tool")"
  home="$(mktemp -d "${TMPDIR:-/tmp}/quibly-startup-bench.XXXXXX")"
  mkdir -p "$home"/{runtime,data,config,cache}
  chmod 700 "$home/runtime"
  exec env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY -u AT_SPI_BUS_ADDRESS \
    -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK -u XAUTHORITY -u QUIBLY_GEMINI_API_KEY -u QUIBLY_SERVER_URL \
    XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" \
    dbus-run-session -- "$0" --in-session "$binary" "$profile_tool" "$home" "${2:-10}" \
    "${3:+$(realpath "$3")}"
fi
binary="$2"; profile_tool="$3"; home="$4"; runs="$5"; baseline="${6:-}"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 1 600); do
  number="$(cat "$home/display" 2>/dev/null)"
  [ -n "$number" ] && xdpyinfo -display ":$number" >/dev/null 2>&1 && break
  sleep 0.05
done
export DISPLAY=":$number"
openbox >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 1 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
eval "$(echo -n bench | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
dbus-update-activation-environment XDG_CACHE_HOME XDG_RUNTIME_DIR DISPLAY >/dev/null 2>&1 || true
for _ in $(seq 1 600); do
  dbus-send --session --print-reply --reply-timeout=5000 --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
    >/dev/null 2>&1 && break
  sleep 0.05
done

"$profile_tool" startup-bench@example.com bench-password-1 >/dev/null 2>&1 || {
  echo "startup_side_by_side: could not make the signed-in profile with $profile_tool" >&2
  exit 1
}

# One start: prints "<ms to first mapped window> <resident MB>"; the app's stderr goes to $2.
# Quibly's window is found by its process; CopyQ's by its class, since `copyq --start-server`
# hands the start to a server process of its own and ends (the window's _NET_WM_PID names it).
start_once() {
  local name="$1" log="$2" start shown rss app window owner
  shift 2
  start=$(date +%s%N)
  QUIBLY_START_TRACE=1 "$@" >/dev/null 2>"$log" & app=$!
  # xdotool's own --sync waits half a second between looks: look every 5 ms instead.
  for _ in $(seq 1 4000); do
    if [ "$name" = quibly ]; then
      window="$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1)" || true
    else
      window="$(xdotool search --onlyvisible --class copyq 2>/dev/null | head -1)" || true
    fi
    [ -n "$window" ] && break
    sleep 0.005
  done
  shown=$(date +%s%N)
  [ -n "$window" ] || { echo "startup_side_by_side: $name showed no window" >&2; exit 1; }
  owner="$(xdotool getwindowpid "$window")"
  sleep 2
  rss=$(awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$owner/status")
  kill "$owner"
  [ "$owner" = "$app" ] || kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  while kill -0 "$owner" 2>/dev/null; do sleep 0.05; done
  echo "$(( (shown - start) / 1000000 )) $rss"
}

# Uncounted first starts: CopyQ makes its profile, all fill the file cache.
start_once quibly "$home/warm-quibly" "$binary" >/dev/null
[ -z "$baseline" ] || start_once quibly "$home/warm-baseline" "$baseline" >/dev/null
start_once copyq "$home/warm-copyq" copyq --start-server show >/dev/null

quibly_results=(); baseline_results=(); copyq_results=()
for run in $(seq 1 "$runs"); do
  quibly_results+=("$(start_once quibly "$home/quibly-$run" "$binary")")
  line="run $run: Quibly ${quibly_results[-1]% *} ms ${quibly_results[-1]#* } MB"
  if [ -n "$baseline" ]; then
    baseline_results+=("$(start_once quibly "$home/baseline-$run" "$baseline")")
    line="$line, earlier Quibly ${baseline_results[-1]% *} ms ${baseline_results[-1]#* } MB"
  fi
  copyq_results+=("$(start_once copyq "$home/copyq-$run" copyq --start-server show)")
  echo "$line, CopyQ ${copyq_results[-1]% *} ms ${copyq_results[-1]#* } MB"
  grep '^start-trace' "$home/quibly-$run" | sed 's/^start-trace/    /' || true
done

# "<label> <ms MB>...": min, median and max of the first window, mean resident memory.
summary() {
  local label="$1"
  shift
  printf '%s\n' "$@" | sort -n | awk -v label="$label" '{ ms[NR] = $1; mb += $2 }
    END { printf "%-15s first window min %d, median %d, max %d ms; resident %.0f MB (mean)\n",
          label, ms[1], ms[int((NR + 1) / 2)], ms[NR], mb / NR }'
}
echo
summary Quibly "${quibly_results[@]}"
[ -z "$baseline" ] || summary "earlier Quibly" "${baseline_results[@]}"
summary CopyQ "${copyq_results[@]}"
