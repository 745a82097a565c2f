#!/usr/bin/env bash
# ListenerScaleBench against a PostgreSQL cluster with durability on (fsync, synchronous commit,
# full-page writes: the settings of a real deployment, unlike the tests' throw-away cluster),
# made for the run and deleted after it.
#   bench/listener_scale.sh <build-dir> [ListenerScaleBench options] [N ...]
# As root, PostgreSQL runs as the `postgres` user.
set -euo pipefail
build="$(cd "$1" && pwd)"; shift
bin="${QUIBLY_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}"
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
folder="$(mktemp -d /tmp/quibly-pgd.XXXXXX)"
if [ "$(id -u)" -eq 0 ]; then chown postgres: "$folder"; fi
chmod 700 "$folder"
trap 'as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true; rm -rf "$folder"' EXIT
as_owner "$bin/initdb" -D "$folder/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-instructions >/dev/null
# The change feed decodes the log (wal_level=logical); no TCP, the socket in the private folder.
as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
  -o "-h '' -k $folder -c max_connections=300 -c wal_level=logical -c max_wal_senders=16 -c max_replication_slots=16" \
  start >/dev/null
export QUIBLY_TEST_DATABASE_URL="postgresql:///postgres?host=$folder&user=postgres"
# 10,000 listener sockets and the writers' connections in this process, as many in the server's.
ulimit -n "$(ulimit -Hn)"
"$build/bench/ListenerScaleBench" "$@"
