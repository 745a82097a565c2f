#!/usr/bin/env bash
# CTest's launcher for the tests that use a desktop session (X display, session bus,
# keyring, accessibility bus). Inside the private session that scripts/test-session.sh
# opens for a whole run, the test runs as it is; anywhere else (a plain `ctest` in a
# developer's desktop, a shell without display) it gets a private session of its own, so
# it never reaches the caller's keyring, bus or accessibility settings.
if [ -n "${QUIBLY_TEST_SESSION:-}" ] && [ "${QUIBLY_TEST_SESSION}" = "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$@"
fi
exec "$(dirname "$0")/private-session.sh" "$@"
