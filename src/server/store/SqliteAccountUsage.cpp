/*
 * Works out how much an owner uses in one collection: stored bytes summed afresh from the
 * documents, and recent creations counted from times held in memory. lockedUsage() adds the number
 * of creations passed in without recording them; keep() is what records them.
 */
#include "server/store/SqliteAccountUsage.h"

#include "cloud/Query.h"
#include "cloud/local/DocumentStore.h"
#include "cloud/local/ValueCodec.h"

namespace server {

namespace {

QString keyOf(const QString& collection, const QString& owner)
{
    return collection + QLatin1Char('/') + owner;
}

} // namespace

SqliteAccountUsage::SqliteAccountUsage(cloud::local::DocumentStore& documents, Clock clock)
    : m_documents(documents)
    , m_clock(std::move(clock))
{
}

QList<QDateTime>& SqliteAccountUsage::recentOf(const QString& collection, const QString& owner)
{
    QList<QDateTime>& created = m_created[keyOf(collection, owner)];
    const QDateTime dayAgo = m_clock().addDays(-1);
    // The list is oldest first, so pruning stops at the first time that is still recent; one
    // exactly a day old goes.
    while (!created.isEmpty() && created.first() <= dayAgo)
        created.removeFirst();
    return created;
}

AccountUsage::Usage SqliteAccountUsage::lockedUsage(
    const QString& collection, const QString& ownerField, const QString& owner, int created)
{
    Usage usage;
    usage.recent = int(recentOf(collection, owner).size()) + created;
    for (const cloud::DocumentSnapshot& document :
        m_documents.query(cloud::Query(collection).whereEqualTo(ownerField, owner)))
        usage.bytes += cloud::local::ValueCodec::encodedSize(document.data);
    // Accounts with nothing recent leave no entry behind.
    if (usage.recent == created)
        m_created.remove(keyOf(collection, owner));
    return usage;
}

void SqliteAccountUsage::keep(const QString& collection, const QString& owner, int created)
{
    QList<QDateTime>& list = m_created[keyOf(collection, owner)];
    const QDateTime now = m_clock();
    for (int i = 0; i < created; ++i)
        list.append(now);
}

} // namespace server
