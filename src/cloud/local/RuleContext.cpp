/*
 * Folds a batch of writes into one change per document and answers lookups from it, falling back
 * to the store for documents the batch left alone. Both sides of a lookup share that fallback,
 * since an untouched document is the same before and after. query() goes straight to the store,
 * past the folded changes and the cache.
 */
#include "cloud/local/RuleContext.h"

#include "cloud/local/DocumentStore.h"

#include <QHash>

namespace cloud::local {

namespace {

QString keyOf(const QString& collection, const QString& id)
{
    return collection + QLatin1Char('/') + id;
}

} // namespace

RuleContext::RuleContext(DocumentStore& store, Actor actor, QDateTime now, const QList<DocumentChange>& changes)
    : m_store(store)
    , m_actor(std::move(actor))
    , m_now(std::move(now))
{
    for (const DocumentChange& change : changes) {
        const QString key = keyOf(change.collection, change.id);
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd()) {
            m_index.insert(key, m_changes.size());
            m_changes.append(change);
        } else {
            // Only the end state moves on: A to B followed by B to C is kept as A to C.
            m_changes[*found].after = change.after;
        }
    }
}

std::optional<ValueMap> RuleContext::current(const QString& collection, const QString& id) const
{
    if (const DocumentChange* change = changeOf(collection, id))
        return change->after;
    return stored(collection, id);
}

std::optional<ValueMap> RuleContext::previous(const QString& collection, const QString& id) const
{
    if (const DocumentChange* change = changeOf(collection, id))
        return change->before;
    return stored(collection, id);
}

QList<DocumentSnapshot> RuleContext::query(const Query& query) const
{
    return m_store.query(query);
}

const DocumentChange* RuleContext::changeOf(const QString& collection, const QString& id) const
{
    const auto found = m_index.constFind(keyOf(collection, id));
    return found == m_index.constEnd() ? nullptr : &m_changes[*found];
}

// A missing document is cached too, as nullopt. The reference points into the hash, which a later
// insert may move, so current() and previous() return copies.
const std::optional<ValueMap>& RuleContext::stored(const QString& collection, const QString& id) const
{
    // The rules of every change of a batch ask for the same few documents (the team); read
    // once each, their cost stays linear in the batch.
    const QString key = keyOf(collection, id);
    auto found = m_stored.find(key);
    if (found == m_stored.end())
        found = m_stored.insert(key, m_store.load(collection, id));
    return *found;
}

} // namespace cloud::local
