#pragma once

#include <QString>

#include <cstdint>

namespace server {

class PgConnection;

// What one account's documents of a collection that it alone creates ("feedbacks", named by
// their owner field) hold in PostgreSQL: read from the documents themselves, through the index
// every equality query uses, so no counter can drift from them. Not thread-safe: one per lane.
class PgAccountUsage final {
public:
    struct Usage {
        // Documents written in the last 24 hours (such documents are never changed after).
        int recent = 0;
        // Their stored size, all of them.
        std::int64_t bytes = 0;
    };

    explicit PgAccountUsage(PgConnection& connection);

    Usage of(const QString& collection, const QString& ownerField, const QString& owner);

private:
    PgConnection& m_connection;
};

} // namespace server
