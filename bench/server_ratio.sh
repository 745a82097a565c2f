#!/usr/bin/env bash
# How close quibly-server comes to what PostgreSQL itself does, on this machine: one throw-away
# cluster (tests/support/postgres/cluster.sh, wal_level=logical), and for each durability setting
#   off: fsync=off, synchronous_commit=off, full_page_writes=off (the tests' cluster)
#   on:  PostgreSQL's defaults
# and 1, 10 and 100 clients:
#   pgbench with scripts doing the database work of one server write, in two forms, each with and
#   without the change notice (pg_notify):
#     multi  the statements as the server sends them: the session check, BEGIN and the
#            transaction's timeouts, the locked load, the upsert, COMMIT
#     one    one statement: a CTE that checks the session, updates the row (and notifies)
#   ServerBench's writes (HTTP write awaited, then delivered to a listening WebSocket) on a
#   quibly-server on the same cluster;
# then the delivery p99 at 100 clients writing 10 times a second each, and the query over 10,000
# documents (1,000 match) through the server against the same query through pgbench.
# Prints one table; the ratios are quibly's writes/s over each pgbench form's.
#
#   bench/server_ratio.sh [ServerBench]      (default: build/test/bench/ServerBench)
#
# QUIBLY_RATIO_SECONDS: the length of each cell (default 10).
# QUIBLY_PG_BIN: the PostgreSQL programs (default: the newest /usr/lib/postgresql/*/bin).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
bench="${1:-$root/build/test/bench/ServerBench}"
seconds="${QUIBLY_RATIO_SECONDS:-10}"
clients=(1 10 100)

[ -x "$bench" ] || { echo "server_ratio.sh: no ServerBench at $bench (build the ServerBench target)" >&2; exit 1; }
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

# One account, live session and "users" document per pgbench client, as a signed-up app has.
prepare_pgbench() {
  sql <<'EOF'
INSERT INTO accounts (uid, email, email_key, password_hash, created_ms)
  SELECT 'pgbench' || g, 'pgbench' || g || '@example.com', 'pgbench' || g || '@example.com', 'x', 0
  FROM generate_series(1, 100) g ON CONFLICT DO NOTHING;
INSERT INTO sessions (token_hash, uid, created_ms, expires_ms)
  SELECT sha256(('token' || g)::bytea), 'pgbench' || g, 0, 9000000000000
  FROM generate_series(1, 100) g ON CONFLICT DO NOTHING;
INSERT INTO documents (collection, id, data, version)
  SELECT 'users', 'pgbench' || g, '{"n": {"t": 0}}', nextval('document_versions')
  FROM generate_series(1, 100) g ON CONFLICT DO NOTHING;
EOF
}

# The pgbench scripts; "notify" ones publish the change as the server's store statement does.
write_scripts() {
  local head='\set c :client_id + 1
\set r random(1, 1000000000)'
  local session="SELECT a.uid, a.email, a.password_hash, a.disabled FROM sessions s JOIN accounts a ON a.uid = s.uid
  WHERE s.token_hash = sha256(('token' || :c)::bytea) AND s.expires_ms > 1700000000000;"
  local upsert="WITH written AS (INSERT INTO documents (collection, id, data, version)
  VALUES ('users', 'pgbench' || :c, ('{\"n\": {\"t\": ' || :r || '}}')::jsonb, nextval('document_versions'))
  ON CONFLICT (collection, id) DO UPDATE SET data = excluded.data, version = excluded.version, updated_at = now()
  RETURNING version)"
  local update="WITH session AS (SELECT s.uid FROM sessions s JOIN accounts a ON a.uid = s.uid
  WHERE s.token_hash = sha256(('token' || :c)::bytea) AND s.expires_ms > 1700000000000 AND NOT a.disabled),
written AS (UPDATE documents SET data = ('{\"n\": {\"t\": ' || :r || '}}')::jsonb,
  version = nextval('document_versions'), updated_at = now()
  WHERE collection = 'users' AND id = (SELECT uid FROM session) RETURNING id, version)"
  local notice="pg_notify('quibly_document_changes', json_build_array('users'::text, ('pgbench' || :c)::text, version)::text)"
  for form in multi-notify multi; do
    local select="SELECT version FROM written;"
    [ "$form" = multi-notify ] && select="SELECT $notice FROM written;"
    cat >"$work/$form.sql" <<EOF
$head
$session
BEGIN;
SET LOCAL lock_timeout = '2000ms' \\; SET LOCAL statement_timeout = '10000ms';
SELECT data::text FROM documents WHERE collection = 'users' AND id = 'pgbench' || :c FOR UPDATE;
$upsert
$select
COMMIT;
EOF
  done
  printf '%s\n%s\nSELECT %s FROM written;\n' "$head" "$update" "$notice" >"$work/one-notify.sql"
  printf '%s\n%s\nSELECT version FROM written;\n' "$head" "$update" >"$work/one.sql"
  cat >"$work/query.sql" <<'EOF'
SELECT id, data::text FROM documents WHERE collection = 'items' AND data @> '{"group": "match"}';
EOF
}

# Transactions per second of one pgbench run (0, with pgbench's complaint, when it failed).
pgbench_tps() {
  local script="$1" n="$2" threads=$(( $2 < 8 ? $2 : 8 )) tps
  "$bin/pgbench" -n -M simple -c "$n" -j "$threads" -T "$seconds" -f "$work/$script.sql" "$url" >"$work/out" 2>&1 || true
  tps="$(sed -n 's/^tps = \([0-9.]*\).*/\1/p' "$work/out")"
  [ -n "$tps" ] || { echo "pgbench $script, $n clients:" >&2; tail -3 "$work/out" >&2; }
  echo "${tps:-0}"
}

server_bench() {
  QUIBLY_TEST_DATABASE_URL="$url" "$bench" "$@" 2>/dev/null
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

write_scripts
declare -A result
for durability in off on; do
  restart "$durability"
  # The query first: it leaves its 10,000 documents for pgbench's run of the same query.
  query_line="$(server_bench --query-only | grep '^query')"
  result[$durability.query]="$(sed -n 's/.*mean *\([0-9.]*\) ms.*/\1/p' <<<"$query_line")"
  result[$durability.psql]="$("$bin/pgbench" -n -M simple -c 1 -T "$seconds" -f "$work/query.sql" "$url" 2>&1 \
    | sed -n 's/^latency average = \([0-9.]*\) ms/\1/p')"
  prepare_pgbench
  for n in "${clients[@]}"; do
    for form in multi-notify multi one-notify one; do
      result[$durability.$n.$form]="$(pgbench_tps "$form" "$n")"
    done
  done
  while read -r n _ rate _; do
    result[$durability.$n.quibly]="$rate"
  done < <(server_bench --writes-only --seconds "$seconds" "${clients[@]}" | grep 'clients ')
  result[$durability.delivery]="$(server_bench --writes-only --every 100 --seconds "$seconds" 100 \
    | sed -n 's/.*delivery p50 *[0-9.]* ms *p99 *\([0-9.]*\) ms.*/\1/p')"
done

echo
echo "$(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$("$bin/postgres" --version), wal_level=logical, ${seconds} s per cell"
echo "writes/s; multi = the server's statements, one = one CTE; +n = with pg_notify"
printf '%-10s %7s %9s %9s %9s %9s %9s %12s %10s %10s %8s\n' durability clients quibly multi+n multi one+n one \
  q/multi+n q/multi q/one+n q/one
for durability in off on; do
  for n in "${clients[@]}"; do
    q="${result[$durability.$n.quibly]:-0}"
    printf '%-10s %7s %9s %9.0f %9.0f %9.0f %9.0f %12s %10s %10s %8s\n' "$durability" "$n" "$q" \
      "${result[$durability.$n.multi-notify]:-0}" "${result[$durability.$n.multi]:-0}" \
      "${result[$durability.$n.one-notify]:-0}" "${result[$durability.$n.one]:-0}" \
      "$(ratio "$q" "${result[$durability.$n.multi-notify]:-0}")" "$(ratio "$q" "${result[$durability.$n.multi]:-0}")" \
      "$(ratio "$q" "${result[$durability.$n.one-notify]:-0}")" "$(ratio "$q" "${result[$durability.$n.one]:-0}")"
  done
done
for durability in off on; do
  echo "durability $durability: delivery p99 at 100 clients writing every 100 ms: ${result[$durability.delivery]:-?} ms;" \
    "query over 10,000 documents (1,000 match): quibly ${result[$durability.query]:-?} ms, pgbench" \
    "${result[$durability.psql]:-?} ms (means), ratio $(ratio "${result[$durability.query]:-0}" "${result[$durability.psql]:-0}")"
done
