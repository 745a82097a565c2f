#pragma once

#include "server/store/AccountUsage.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <functional>

namespace cloud::local {
class DocumentStore;
}

namespace server {

// AccountUsage of the developer store (--sqlite): the bytes read from the owner's documents in
// the open transaction; the documents created in the last 24 hours from this instance's own
// record, since the embedded store keeps no time of writing (a restart forgets them). Its one
// lane runs one write at a time, so nothing needs locking.
class SqliteAccountUsage final : public AccountUsage {
public:
    using Clock = std::function<QDateTime()>;

    SqliteAccountUsage(cloud::local::DocumentStore& documents, Clock clock);

    Usage lockedUsage(const QString& collection, const QString& ownerField, const QString& owner, int created) override;
    void keep(const QString& collection, const QString& owner, int created) override;

private:
    // The owner's creations of the last 24 hours, oldest first, pruned as it is read.
    QList<QDateTime>& recentOf(const QString& collection, const QString& owner);

    cloud::local::DocumentStore& m_documents;
    Clock m_clock;
    QHash<QString, QList<QDateTime>> m_created;
};

} // namespace server
