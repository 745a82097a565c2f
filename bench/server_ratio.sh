#!/usr/bin/env bash
# How close quibly-server comes to what PostgreSQL itself does, on this machine: one throw-away
# cluster (tests/support/postgres/cluster.sh, wal_level=logical), and for each durability setting
#   off: fsync=off, synchronous_commit=off, full_page_writes=off (the tests' cluster)
#   on:  PostgreSQL's defaults
# and 1, 10 and 100 clients:
#   quibly  ServerBench --program: the quibly-server program in a process of its own with L
#           database connections; each client an app that counts replies in its team's usage
#           count (the team's access rules run), every batch with its own idempotency key, the
#           write awaited and then delivered to the team's listener
#   own     pgbench running the server's own statements for one such write in the server's own
#           round trips: [BEGIN, the transaction's timeouts, the key's claim], [the team read for
#           its update], [the upsert, the key's answer, COMMIT], and the listener's read of the team
#           and its rule's read of it ([load], [load]); the change feed's own look at the snapshot
#           is left out, as it runs on a connection of its own
#   one     pgbench running one statement that updates the row
# pgbench runs its statements prepared (-M prepared, as the server prepares its own) over as
# many connections as the server has, at most: min(clients, L).
# Then the delivery p99 at 100 clients writing 10 times a second each, and the query over 10,000
# documents (1,000 match) through the server (in-process) against the same query through pgbench.
# Prints one table; the ratios are quibly's writes/s over pgbench's transactions/s.
#
#   bench/server_ratio.sh [ServerBench [quibly-server]]
#       (default: build/release/bench/ServerBench and build/release/src/server/quibly-server)
#
# QUIBLY_RATIO_SECONDS: the length of each cell (default 10).
# QUIBLY_RATIO_LANES: the server's database connections, L (default 8).
# QUIBLY_PG_BIN: the PostgreSQL programs (default: the newest /usr/lib/postgresql/*/bin).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
bench="${1:-$root/build/release/bench/ServerBench}"
program="${2:-$(dirname "$bench")/../src/server/quibly-server}"
seconds="${QUIBLY_RATIO_SECONDS:-10}"
lanes="${QUIBLY_RATIO_LANES:-8}"
clients=(1 10 100)

[ -x "$bench" ] || { echo "server_ratio.sh: no ServerBench at $bench (build the ServerBench target)" >&2; exit 1; }
[ -x "$program" ] || { echo "server_ratio.sh: no quibly-server at $program (build the quibly-server target)" >&2; exit 1; }
bin="${QUIBLY_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}"
[ -x "$bin/pgbench" ] || { echo "server_ratio.sh: no pgbench in $bin (install postgresql: scripts/setup.sh)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# As in with-postgres.sh: a folder the server's user reaches, with a short socket path.
base="${TMPDIR:-/tmp}"
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$base" 2>/dev/null; then base=/tmp; fi
folder="$(mktemp -d "$base/quibly-ratio.XXXXXX")"
work="$(mktemp -d)"
cleanup() { "$root/tests/support/postgres/cluster.sh" stop "$folder"; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

url="$("$root/tests/support/postgres/cluster.sh" start "$folder")"

# Restarted with the chosen durability; logical decoding on, for a change feed that reads the WAL.
restart() {
  local options="-h '' -k $folder -c max_connections=300 -c wal_level=logical"
  if [ "$1" = off ]; then options="$options -c fsync=off -c synchronous_commit=off -c full_page_writes=off"; fi
  as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 -o "$options" restart >/dev/null
}

sql() { "$bin/psql" -X -q -v ON_ERROR_STOP=1 -d "$url" "$@"; }

# One account and team per pgbench client, as the bench's apps have them, with the data of a
# team the server stored for the bench (so the program's run comes first).
prepare_pgbench() {
  sql <<'EOF'
INSERT INTO accounts (uid, email, email_key, password_hash, created_ms)
  SELECT 'pgbench' || g, 'pgbench' || g || '@example.com', 'pgbench' || g || '@example.com', 'x', 0
  FROM generate_series(1, 100) g ON CONFLICT DO NOTHING;
INSERT INTO documents (collection, id, data, version)
  SELECT 'teams', 'pgbench' || g,
    (SELECT data FROM documents WHERE collection = 'teams' AND id LIKE 'team-%' LIMIT 1),
    nextval('document_versions')
  FROM generate_series(1, 100) g ON CONFLICT DO NOTHING;
EOF
}

# The pgbench scripts. "own" is what the server sends for one keyed write of a team's count, in
# the same statements and the same round trips (each pipeline ends with one Sync, as the
# server's); the server writes the whole document back, so the script writes the team's text.
write_scripts() {
  local data team="('pgbench' || :c)" key="('key' || :r)"
  data="$(sql -At -c "SELECT data::text FROM documents WHERE collection = 'teams' AND id = 'pgbench1'")"
  data="'${data//\'/\'\'}'::jsonb"
  local head='\set c :client_id + 1
\set r random(1, 1000000000000)
\set now 1700000000000
\set kept 1700086400000'
  cat >"$work/own.sql" <<EOF
$head
\\startpipeline
BEGIN;
SELECT set_config('lock_timeout', '2000ms', true), set_config('statement_timeout', '10000ms', true);
WITH expired AS (DELETE FROM idempotency_keys WHERE ctid = ANY(ARRAY( SELECT ctid FROM idempotency_keys WHERE expires_ms <= :now AND NOT (uid = $team AND key = $key) ORDER BY expires_ms LIMIT 8 FOR UPDATE SKIP LOCKED))) INSERT INTO idempotency_keys AS kept (uid, key, request_hash, status, body, expires_ms) VALUES ($team, $key, sha256($key::bytea), 0, NULL, :kept) ON CONFLICT (uid, key) DO UPDATE SET request_hash = EXCLUDED.request_hash, status = 0, body = NULL, expires_ms = EXCLUDED.expires_ms WHERE kept.expires_ms <= :now RETURNING 1;
\\endpipeline
SELECT data::text FROM documents WHERE collection = 'teams' AND id = $team FOR UPDATE;
\\startpipeline
WITH written AS (INSERT INTO documents (collection, id, data, version) VALUES ('teams', $team, $data, nextval('document_versions')) ON CONFLICT (collection, id) DO UPDATE SET data = excluded.data, version = excluded.version, updated_at = now() RETURNING version) SELECT version FROM written;
UPDATE idempotency_keys SET status = 200, body = '\\x7b7d'::bytea WHERE uid = $team AND key = $key;
COMMIT;
\\endpipeline
SELECT data::text FROM documents WHERE collection = 'teams' AND id = $team;
SELECT data::text FROM documents WHERE collection = 'teams' AND id = $team;
EOF
  cat >"$work/one.sql" <<EOF
$head
UPDATE documents SET data = $data, version = nextval('document_versions'), updated_at = now() WHERE collection = 'teams' AND id = $team;
EOF
}

# Transactions per second of one pgbench run over min(clients, lanes) connections (0, with
# pgbench's complaint, when it failed).
pgbench_tps() {
  local script="$1" n=$(( $2 < lanes ? $2 : lanes )) tps
  "$bin/pgbench" -n -M prepared -c "$n" -j "$n" -T "$seconds" -f "$work/$script.sql" "$url" >"$work/out" 2>&1 || true
  tps="$(sed -n 's/^tps = \([0-9.]*\).*/\1/p' "$work/out")"
  [ -n "$tps" ] || { echo "pgbench $script, $n connections:" >&2; tail -3 "$work/out" >&2; }
  echo "${tps:-0}"
}

server_bench() {
  QUIBLY_TEST_DATABASE_URL="$url" "$bench" "$@" 2>/dev/null
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

cat >"$work/query.sql" <<'EOF'
SELECT id, data::text FROM documents WHERE collection = 'items' AND data @> '{"group": "match"}';
EOF
declare -A result
for durability in off on; do
  restart "$durability"
  # The query first: it leaves its 10,000 documents for pgbench's run of the same query.
  query_line="$(server_bench --query-only | grep '^query')"
  result[$durability.query]="$(sed -n 's/.*mean *\([0-9.]*\) ms.*/\1/p' <<<"$query_line")"
  result[$durability.psql]="$("$bin/pgbench" -n -M prepared -c 1 -T "$seconds" -f "$work/query.sql" "$url" 2>&1 \
    | sed -n 's/^latency average = \([0-9.]*\) ms/\1/p')"
  while read -r n _ rate _; do
    result[$durability.$n.quibly]="$rate"
  done < <(server_bench --program "$program" --lanes "$lanes" --seconds "$seconds" "${clients[@]}" | grep 'clients ')
  result[$durability.delivery]="$(server_bench --program "$program" --lanes "$lanes" --every 100 --seconds "$seconds" 100 \
    | sed -n 's/.*delivery p50 *[0-9.]* ms *p99 *\([0-9.]*\) ms.*/\1/p')"
  prepare_pgbench
  write_scripts
  for n in "${clients[@]}"; do
    for form in own one; do
      result[$durability.$n.$form]="$(pgbench_tps "$form" "$n")"
    done
  done
done

echo
echo "$(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$("$bin/postgres" --version), wal_level=logical, ${seconds} s per cell, the server with $lanes database connections"
echo "writes/s; own = pgbench, the server's statements in its round trips; one = pgbench, one UPDATE;"
echo "pgbench -M prepared over min(clients, $lanes) connections"
printf '%-10s %7s %9s %9s %9s %9s %9s\n' durability clients quibly own one q/own q/one
for durability in off on; do
  for n in "${clients[@]}"; do
    q="${result[$durability.$n.quibly]:-0}"
    printf '%-10s %7s %9s %9.0f %9.0f %9s %9s\n' "$durability" "$n" "$q" \
      "${result[$durability.$n.own]:-0}" "${result[$durability.$n.one]:-0}" \
      "$(ratio "$q" "${result[$durability.$n.own]:-0}")" "$(ratio "$q" "${result[$durability.$n.one]:-0}")"
  done
done
for durability in off on; do
  echo "durability $durability: delivery p99 at 100 clients writing every 100 ms: ${result[$durability.delivery]:-?} ms;" \
    "query over 10,000 documents (1,000 match): quibly ${result[$durability.query]:-?} ms, pgbench" \
    "${result[$durability.psql]:-?} ms (means), ratio $(ratio "${result[$durability.query]:-0}" "${result[$durability.psql]:-0}")"
done
