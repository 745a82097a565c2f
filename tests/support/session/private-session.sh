#!/usr/bin/env bash
# Runs a command inside a private desktop session of its own: a new D-Bus session bus, an
# Xvfb display with a window manager, an unlocked Secret Service keyring and an enabled
# accessibility bus, with throw-away XDG folders. Nothing of the caller's session (bus,
# display, keyring, accessibility bus, settings) is reachable from inside, so the tests
# can switch and fill all of it freely. Stops what it started.
#
#   private-session.sh <command> [args...]
#
# Inside, QUIBLY_TEST_SESSION holds the private bus address (run-test.sh uses it to tell
# that it already runs inside such a session).
set -uo pipefail

if [ "${1:-}" != "--on-private-bus" ]; then
  missing=()
  for tool in dbus-run-session dbus-send Xvfb xdpyinfo xprop openbox gnome-keyring-daemon; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "private-session: cannot build a private test session, missing: ${missing[*]}" >&2
    echo "private-session: install them (scripts/setup.sh) instead of running against your own desktop" >&2
    exit 1
  fi
  # Private XDG folders, set before the bus starts so that the services it activates (the
  # accessibility bus launcher) get them too: the keyring daemon keeps its socket under the
  # runtime folder and its keyrings under the data folder, the accessibility bus its socket
  # under the cache folder; the caller's own must never be reused (or unlocked, or removed),
  # nor another private session's.
  QUIBLY_SESSION_HOME="$(mktemp -d "${TMPDIR:-/tmp}/quibly-session.XXXXXX")" || exit 1
  mkdir -p "$QUIBLY_SESSION_HOME"/{runtime,data,config,cache}
  chmod 700 "$QUIBLY_SESSION_HOME"/runtime
  export QUIBLY_SESSION_HOME
  export XDG_RUNTIME_DIR="$QUIBLY_SESSION_HOME/runtime" XDG_DATA_HOME="$QUIBLY_SESSION_HOME/data"
  export XDG_CONFIG_HOME="$QUIBLY_SESSION_HOME/config" XDG_CACHE_HOME="$QUIBLY_SESSION_HOME/cache"
  # The caller's bus, display and accessibility bus are dropped before anything starts.
  exec env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY -u AT_SPI_BUS_ADDRESS \
    -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK -u XAUTHORITY \
    dbus-run-session -- "$0" --on-private-bus "$@"
fi
shift

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$QUIBLY_SESSION_HOME"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The X server picks a free display number itself (-displayfd) and writes it out: choosing
# one here and then starting the server would race with other sessions starting at once.
# A number in use (a developer's own X server, a parallel run) is never touched.
# The waits below end as soon as what they wait for is there; their limits are generous
# (30 s), since a loaded machine (other builds, two cores) can take seconds to start any of them.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$QUIBLY_SESSION_HOME/display" >/dev/null 2>&1 &
pids+=($!)
display=""
for _ in $(seq 1 600); do
  number="$(cat "$QUIBLY_SESSION_HOME/display" 2>/dev/null)"
  if [ -n "$number" ] && xdpyinfo -display ":$number" >/dev/null 2>&1; then
    display=":$number"
    break
  fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "private-session: no Xvfb display could be started" >&2
  exit 1
fi
export DISPLAY="$display"

# Windows shown before the window manager runs are never activated: wait for it to announce
# itself. Under load it can fail to open a display that has just come up: start it again.
wm_ready=""
for _ in 1 2 3; do
  openbox >>"$QUIBLY_SESSION_HOME/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 1 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && { wm_ready=1; break; }
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "$wm_ready" ]; then pids+=("$wm"); break; fi
  kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
  xdpyinfo >/dev/null 2>&1 && state="answers" || state="does not answer"
  [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && state="$state, socket file present" || state="$state, socket file gone"
  echo "private-session: the window manager did not come up on $DISPLAY (the display $state); again" >&2
  sleep 0.2
done
if [ -z "$wm_ready" ]; then
  echo "private-session: the window manager did not start on $DISPLAY; focus tests will fail" >&2
  tail -5 "$QUIBLY_SESSION_HOME/openbox.log" >&2
fi

# An unlocked Secret Service for the secret-store tests.
eval "$(echo -n test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

# The bus launcher is started by D-Bus activation with the session bus's environment. The
# bus was started with the private XDG folders already set; the display exists only now.
# Hand all of them over explicitly, so the accessibility bus socket lands in the private
# cache folder and never in the shared ~/.cache/at-spi.
dbus-update-activation-environment XDG_CACHE_HOME XDG_RUNTIME_DIR DISPLAY >/dev/null 2>&1 || true

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0

# The accessibility bus running and enabled before any test application starts, as on a
# desktop where assistive technology is on (Qt and GTK apps join it only then).
a11y_enable() {
  dbus-send --session --print-reply --reply-timeout=5000 --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
    >/dev/null 2>&1
}
for _ in $(seq 1 600); do a11y_enable && break; sleep 0.05; done
a11y_address="$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null \
  | sed -n 's/^ *string "\(.*\)"$/\1/p')"
if [ -n "$a11y_address" ]; then
  dbus-send --address="$a11y_address" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildCount >/dev/null 2>&1 || true
else
  echo "private-session: the AT-SPI bus did not start; accessibility tests will fail" >&2
fi

export QUIBLY_TEST_SESSION="$DBUS_SESSION_BUS_ADDRESS"
"$@"
status=$?
exit "$status"
