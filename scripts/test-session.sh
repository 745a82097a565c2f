#!/usr/bin/env bash
# Runs inside dbus-run-session: starts Xvfb, a window manager and an unlocked keyring,
# runs ctest, and stops what it started.
set -uo pipefail
build="$1"; shift

pids=()
cache_dir=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$cache_dir" ] && rm -rf "$cache_dir"
}
trap cleanup EXIT

# A free display number, so a developer's own X server or a parallel run is never touched.
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY="$display"
unset WAYLAND_DISPLAY

openbox >/dev/null 2>&1 &
pids+=($!)
# Windows shown before the window manager runs are never activated: wait for it to announce itself.
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

# An unlocked Secret Service for the secret-store tests.
eval "$(echo -n test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# The accessibility bus puts its socket under the cache folder: a private one keeps parallel
# test sessions (and a developer's desktop) from sharing or removing each other's bus.
export XDG_CACHE_HOME="$(mktemp -d)"
cache_dir="$XDG_CACHE_HOME"
# The bus launcher is started by D-Bus activation, with the session bus's environment, not
# ours: without this its socket lands in the shared ~/.cache/at-spi again.
dbus-update-activation-environment XDG_CACHE_HOME XDG_RUNTIME_DIR DISPLAY >/dev/null 2>&1 || true
chmod 700 "$XDG_RUNTIME_DIR"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0

# The accessibility bus running and enabled before any test application starts, as on a
# desktop where assistive technology is on (Qt and GTK apps join it only then).
a11y_enable() {
  dbus-send --session --print-reply --reply-timeout=5000 --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
    >/dev/null 2>&1
}
for _ in $(seq 1 20); do a11y_enable && break; sleep 0.1; done
a11y_address="$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null \
  | sed -n 's/^ *string "\(.*\)"$/\1/p')"
if [ -n "$a11y_address" ]; then
  dbus-send --address="$a11y_address" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildCount >/dev/null 2>&1 || true
else
  echo "test-session: the AT-SPI bus did not start; accessibility tests will fail" >&2
fi

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
