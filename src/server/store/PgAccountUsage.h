#pragma once

#include "server/store/AccountUsage.h"

namespace server {

class PgConnection;

// AccountUsage in PostgreSQL: read from the documents themselves, through the index every
// equality query uses, so no counter can drift from them. The owner is locked with a
// transaction-scoped advisory lock of its own (keyed by collection and owner, so accounts do not
// wait for each other), taken before the count: under READ COMMITTED the count's snapshot then
// holds whatever the previous holder committed.
class PgAccountUsage final : public AccountUsage {
public:
    explicit PgAccountUsage(PgConnection& connection);

    // Inside an open transaction only. `created` is not needed: the transaction's own rows are
    // counted.
    Usage lockedUsage(const QString& collection, const QString& ownerField, const QString& owner, int created) override;

private:
    PgConnection& m_connection;
};

} // namespace server
