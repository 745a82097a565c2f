#include "server/store/PgAccountUsage.h"

#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <pqxx/pqxx>

namespace server {

PgAccountUsage::PgAccountUsage(PgConnection& connection)
    : m_connection(connection)
{
}

PgAccountUsage::Usage PgAccountUsage::of(const QString& collection, const QString& ownerField, const QString& owner)
{
    Usage usage;
    m_connection.read(cloud::CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        const pqxx::row row = transaction.exec_params1(
            "SELECT count(*) FILTER (WHERE updated_at > now() - interval '1 day'), "
            "coalesce(sum(octet_length(data::text)), 0) FROM documents "
            "WHERE collection = $1 AND data @> jsonb_build_object($2::text, $3::text)",
            textParameter(collection), textParameter(ownerField), textParameter(owner));
        usage.recent = row[0].as<int>();
        usage.bytes = row[1].as<std::int64_t>();
    });
    return usage;
}

} // namespace server
