/*
 * Keeps one row per account and key in idempotency_keys, reached through three statements the
 * constructor prepares on the connection. A request looks for an earlier answer with find, takes
 * the key with claim, and fills in its answer with record. Claim leaves the row at status 0 with
 * no body, and record completes it within the same transaction.
 */
#include "server/store/PgIdempotencyStore.h"

#include "cloud/CloudError.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <pqxx/pqxx>

namespace server {

using cloud::CloudError;

namespace {

// The size goes along with the pointer, so a hash or body containing zero bytes is not cut short.
pqxx::binarystring bytesParameter(const QByteArray& bytes)
{
    return pqxx::binarystring(bytes.constData(), std::size_t(bytes.size()));
}

QByteArray bytesFrom(const pqxx::field& field)
{
    const pqxx::binarystring bytes(field);
    return QByteArray(bytes.get(), qsizetype(bytes.size()));
}

constexpr const char* findStatement = "idempotency_find";
constexpr const char* claimStatement = "idempotency_claim";
constexpr const char* recordStatement = "idempotency_record";

} // namespace

PgIdempotencyStore::PgIdempotencyStore(PgConnection& connection, Clock clock)
    : m_connection(connection)
    , m_clock(std::move(clock))
{
    m_connection.prepare(findStatement,
        "SELECT request_hash, status, body FROM idempotency_keys WHERE uid = $1 AND key = $2 AND expires_ms > $3");
    // A few expired rows go with every claim; rows another transaction is removing are skipped,
    // so two claims never wait on each other for that. The key's own row is left to the upsert,
    // which takes it over only once it has expired.
    m_connection.prepare(claimStatement,
        "WITH expired AS (DELETE FROM idempotency_keys WHERE ctid = ANY(ARRAY("
        " SELECT ctid FROM idempotency_keys WHERE expires_ms <= $4 AND NOT (uid = $1 AND key = $2)"
        " ORDER BY expires_ms LIMIT $6 FOR UPDATE SKIP LOCKED)))"
        " INSERT INTO idempotency_keys AS kept (uid, key, request_hash, status, body, expires_ms)"
        " VALUES ($1, $2, $3, 0, NULL, $5)"
        " ON CONFLICT (uid, key) DO UPDATE SET request_hash = EXCLUDED.request_hash, status = 0, body = NULL,"
        " expires_ms = EXCLUDED.expires_ms WHERE kept.expires_ms <= $4"
        " RETURNING 1");
    m_connection.prepare(
        recordStatement, "UPDATE idempotency_keys SET status = $3, body = $4 WHERE uid = $1 AND key = $2");
}

qint64 PgIdempotencyStore::nowMs() const
{
    return (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

std::optional<PgIdempotencyStore::Record> PgIdempotencyStore::find(const QString& uid, const QString& key)
{
    std::optional<Record> found;
    m_connection.read(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        // Should this block run more than once, a record from an earlier run must not survive the
        // early return below.
        found.reset();
        const pqxx::result rows
            = transaction.exec_prepared(findStatement, textParameter(uid), textParameter(key), nowMs());
        // Status 0: claimed and not yet answered, which only the claiming transaction sees.
        if (rows.empty() || rows[0][1].as<int>() == 0)
            return;
        found = Record { bytesFrom(rows[0][0]), Answer { rows[0][1].as<int>(), bytesFrom(rows[0][2]) } };
    });
    return found;
}

bool PgIdempotencyStore::claim(const QString& uid, const QString& key, const QByteArray& requestHash)
{
    bool claimed = false;
    m_connection.run(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        // One reading of the clock serves both the expiry test and the new expiry. Claimed at
        // 1,000, a row expires at 86,401,000: find still returns it at 86,400,999, and from
        // 86,401,000 on claim may take it over.
        const qint64 now = nowMs();
        // RETURNING gives a row for a fresh insert or a takeover of an expired key. A live key
        // fails the upsert's WHERE, so the result is empty and the claim is false.
        claimed = !transaction
                       .exec_prepared(claimStatement, textParameter(uid), textParameter(key),
                           bytesParameter(requestHash), now, now + keepMs, expiredPerClaim)
                       .empty();
    });
    return claimed;
}

void PgIdempotencyStore::record(const QString& uid, const QString& key, const Answer& answer)
{
    // Matches the table's CHECK on body: 65,536 bytes pass, 65,537 throw before any statement is
    // sent.
    if (answer.body.size() > maxAnswerBytes)
        throw CloudError::database(
            CloudError::internal, QStringLiteral("The answer is too large to keep for a repeat."));
    // An UPDATE, so it needs the row that claim made.
    m_connection.run(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        transaction.exec_prepared(
            recordStatement, textParameter(uid), textParameter(key), answer.status, bytesParameter(answer.body));
    });
}

} // namespace server
