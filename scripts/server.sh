#!/usr/bin/env bash
# Builds quibly-server (Release) and starts it. Without QUIBLY_DATABASE_URL (or --database-url)
# it first creates (once) and starts a local PostgreSQL cluster under the data folder, on a
# private socket, and uses that. Unlike the throw-away clusters of the tests, this one keeps its
# data (QUIBLY_SERVER_DATA chooses the folder). Every other setting is an option or variable of quibly-server
# (see README, "The Quibly server", or quibly-server --help).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# QUIBLY_SERVER_BIN: an already built quibly-server to start instead (nothing is built then).
server="${QUIBLY_SERVER_BIN:-}"
if [ -z "$server" ]; then
  "$here/scripts/setup.sh"
  "$here/scripts/build.sh" "$here/build/release" Release -DQUIBLY_BUILD_TESTS=OFF -DQUIBLY_BUILD_BENCH=OFF
  server="$here/build/release/src/server/quibly-server"
fi

configured=0
[ -n "${QUIBLY_DATABASE_URL:-}" ] && configured=1
for arg in "$@"; do
  case "$arg" in --database-url*|--sqlite*) configured=1 ;; esac
done

if [ "$configured" -eq 0 ]; then
  data="${QUIBLY_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quibly-server}"
  bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
  cluster="$data/postgres"
  socket="$data/socket"
  mkdir -p "$data" "$socket"
  # PostgreSQL refuses to run as root: the cluster then belongs to the postgres user.
  as_owner=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$data" "$socket"
    as_owner=(runuser -u postgres --)
  fi
  if [ ! -f "$cluster/PG_VERSION" ]; then
    echo "server.sh: creating a local PostgreSQL cluster in $cluster"
    "${as_owner[@]}" "$bin/initdb" -D "$cluster" -U quibly --auth=trust -E UTF8 >/dev/null
  fi
  if ! "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster" status >/dev/null 2>&1; then
    # Only the private socket: no TCP port to collide with or to expose.
    "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster" -l "$data/postgres.log" -w \
      -o "-c listen_addresses='' -c unix_socket_directories='$socket' -c wal_level=logical" start >/dev/null
  fi
  if ! "${as_owner[@]}" "$bin/psql" -h "$socket" -U quibly -d postgres -Atc \
      "select 1 from pg_database where datname = 'quibly'" | grep -q 1; then
    "${as_owner[@]}" "$bin/createdb" -h "$socket" -U quibly quibly
  fi
  export QUIBLY_DATABASE_URL="postgresql://quibly@/quibly?host=$socket"
  echo "server.sh: database $QUIBLY_DATABASE_URL (stop it with: $bin/pg_ctl -D $cluster stop)"
fi

exec "$server" "$@"
