#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for tests and local runs: its own data folder, reachable
# only through a Unix socket in a private folder (no TCP port), trust authentication on that
# socket. Works from nothing as root (CI) by running the server as the `postgres` user.
#
#   cluster.sh start <folder>   creates and starts a cluster in <folder> (which must not exist
#                               or be empty) and prints its connection URL
#   cluster.sh stop <folder>    stops the cluster and deletes <folder>
#   cluster.sh restart <folder> fast|immediate
#                               restarts the running cluster with that shutdown mode (for tests
#                               of a database that goes away under load), keeping its data
#
# QUIBLY_PG_BIN chooses the server's programs (default: the newest /usr/lib/postgresql/*/bin).
set -euo pipefail

usage() { echo "usage: $0 start|stop <folder> | restart <folder> fast|immediate" >&2; exit 2; }
[ $# -ge 2 ] || usage
action="$1"
folder="$2"

bin="${QUIBLY_PG_BIN:-}"
if [ -z "$bin" ]; then
  bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
fi
if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "cluster.sh: no PostgreSQL server programs found (install postgresql: scripts/setup.sh)" >&2
  exit 1
fi

# The server refuses to run as root: as root, everything runs as the `postgres` user.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$action" in
  start)
    mkdir -p "$folder"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$folder"; fi
    chmod 700 "$folder"
    as_owner "$bin/initdb" -D "$folder/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
      --no-sync --no-instructions >"$folder/initdb.log" 2>&1 \
      || { cat "$folder/initdb.log" >&2; exit 1; }
    # No TCP at all (-h ''), the socket in the private folder (-k), and no durability: the
    # data dies with the folder anyway. wal_level=logical lets the servers' change feeds decode
    # the log: one replication connection and slot per feed, and tests run many instances. The
    # feeds see a commit once the log is flushed: without synchronous_commit, the background
    # writer does that, every wal_writer_delay.
    as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-h '' -k $folder -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300 -c wal_level=logical -c max_wal_senders=64 -c max_replication_slots=64 -c wal_writer_delay=10ms" \
      start >/dev/null \
      || { cat "$folder/server.log" >&2; exit 1; }
    echo "postgresql:///postgres?host=$folder&user=postgres"
    ;;
  restart)
    [ $# -eq 3 ] && { [ "$3" = fast ] || [ "$3" = immediate ]; } || usage
    # pg_ctl restart starts the server again with the options it was last started with.
    as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -m "$3" -w -t 60 restart >/dev/null \
      || { tail -20 "$folder/server.log" >&2; exit 1; }
    ;;
  stop)
    if [ -f "$folder/data/postmaster.pid" ]; then
      as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
    ;;
  *)
    usage
    ;;
esac
