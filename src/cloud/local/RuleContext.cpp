#include "cloud/local/RuleContext.h"

#include "cloud/local/DocumentStore.h"

#include <QHash>

namespace cloud::local {

namespace {

QList<DocumentChange> netChanges(const QList<DocumentChange>& changes)
{
    QList<DocumentChange> net;
    QHash<QString, qsizetype> index;
    for (const DocumentChange& change : changes) {
        const QString key = change.collection + QLatin1Char('/') + change.id;
        const auto found = index.constFind(key);
        if (found == index.constEnd()) {
            index.insert(key, net.size());
            net.append(change);
        } else {
            net[*found].after = change.after;
        }
    }
    return net;
}

} // namespace

RuleContext::RuleContext(DocumentStore& store, Actor actor, QDateTime now, const QList<DocumentChange>& changes)
    : m_store(store)
    , m_actor(std::move(actor))
    , m_now(std::move(now))
    , m_changes(netChanges(changes))
{
}

std::optional<ValueMap> RuleContext::current(const QString& collection, const QString& id) const
{
    if (const DocumentChange* change = changeOf(collection, id))
        return change->after;
    return m_store.load(collection, id);
}

std::optional<ValueMap> RuleContext::previous(const QString& collection, const QString& id) const
{
    if (const DocumentChange* change = changeOf(collection, id))
        return change->before;
    return m_store.load(collection, id);
}

QList<DocumentSnapshot> RuleContext::query(const Query& query) const
{
    return m_store.query(query);
}

const DocumentChange* RuleContext::changeOf(const QString& collection, const QString& id) const
{
    for (const DocumentChange& change : m_changes) {
        if (change.collection == collection && change.id == id)
            return &change;
    }
    return nullptr;
}

} // namespace cloud::local
