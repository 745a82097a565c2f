#!/usr/bin/env bash
# Runs a command with a throw-away PostgreSQL cluster (cluster.sh) whose connection URL is in
# QUIBLY_TEST_DATABASE_URL; stops and deletes the cluster when the command ends, also when
# this script is killed outright (a watcher outside its process group cleans up then).
#
#   with-postgres.sh <command> [args...]
#
# When QUIBLY_TEST_DATABASE_URL is already set, the command runs against that database.
set -uo pipefail

if [ -n "${QUIBLY_TEST_DATABASE_URL:-}" ]; then
  exec "$@"
fi

here="$(cd "$(dirname "$0")" && pwd)"
# As root the server runs as `postgres`, which must reach the folder (root's own TMPDIR may
# be closed to it); the socket path must also stay short (about 100 bytes at most).
base="${TMPDIR:-/tmp}"
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$base" 2>/dev/null; then
  base=/tmp
fi
folder="$(mktemp -d "$base/quibly-pg.XXXXXX")" || exit 1

cleanup() { "$here/cluster.sh" stop "$folder"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# CTest kills a test that runs too long with SIGKILL, which no trap sees.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3"' \
  watcher $$ "$here/cluster.sh" "$folder" </dev/null >/dev/null 2>&1 &

url="$("$here/cluster.sh" start "$folder")" || exit 1
export QUIBLY_TEST_DATABASE_URL="$url"
"$@"
