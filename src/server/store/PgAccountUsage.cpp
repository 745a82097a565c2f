/*
 * Locks one owner inside the caller's open transaction, then measures that owner's documents
 * there, so other callers for the same owner wait until this transaction ends.
 */
#include "server/store/PgAccountUsage.h"

#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <pqxx/pqxx>

namespace server {

PgAccountUsage::PgAccountUsage(PgConnection& connection)
    : m_connection(connection)
{
}

AccountUsage::Usage PgAccountUsage::lockedUsage(
    const QString& collection, const QString& ownerField, const QString& owner, int)
{
    // Without an open transaction, run() would commit one of its own and release the lock before
    // the caller wrote anything.
    if (!m_connection.inTransaction())
        throw cloud::CloudError::database(
            cloud::CloudError::failedPrecondition, QStringLiteral("The usage is counted inside a write."));
    Usage usage;
    // run() first sends the writes still queued, so the count includes them.
    m_connection.run(cloud::CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        // Two statements: one statement's snapshot is taken before it would wait for the lock.
        transaction.exec_params("SELECT pg_advisory_xact_lock(hashtextextended('quibly-usage:' || $1 || '/' || $2, 0))",
            textParameter(collection), textParameter(owner));
        // The filter narrows only the count: three 100-byte documents, one updated within the day,
        // give recent 1 and bytes 300. With no rows sum() is null, hence the coalesce.
        const pqxx::row row
            = transaction.exec_params1("SELECT count(*) FILTER (WHERE updated_at > now() - interval '1 day'), "
                                       "coalesce(sum(octet_length(data::text)), 0) FROM documents "
                                       "WHERE collection = $1 AND data @> jsonb_build_object($2::text, $3::text)",
                textParameter(collection), textParameter(ownerField), textParameter(owner));
        usage.recent = row[0].as<int>();
        usage.bytes = row[1].as<std::int64_t>();
    });
    return usage;
}

} // namespace server
