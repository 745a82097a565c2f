/*
 * Answers loads and queries by decoding the stored text afresh. Writes go straight to the live
 * map, even between begin() and commit(). There is one saved copy, so a second begin() replaces
 * the first.
 */
#include "MemoryDocumentStore.h"

#include "server/store/DocumentJson.h"

std::optional<cloud::ValueMap> MemoryDocumentStore::load(const QString& collection, const QString& id)
{
    const auto documents = m_documents.constFind(collection);
    if (documents == m_documents.constEnd() || !documents->contains(id))
        return std::nullopt;
    return server::DocumentJson::decode(documents->value(id));
}

void MemoryDocumentStore::store(const QString& collection, const QString& id, const cloud::ValueMap& data)
{
    m_documents[collection].insert(id, server::DocumentJson::encode(data));
}

void MemoryDocumentStore::remove(const QString& collection, const QString& id)
{
    m_documents[collection].remove(id);
}

QList<cloud::DocumentSnapshot> MemoryDocumentStore::query(const cloud::Query& query)
{
    QList<cloud::DocumentSnapshot> matches;
    // An unknown collection gives an empty map here, hence no matches.
    const QMap<QString, QByteArray> documents = m_documents.value(query.collection());
    for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
        cloud::ValueMap data = server::DocumentJson::decode(it.value());
        if (query.matches(data))
            matches.append({ query.collection(), it.key(), true, std::move(data) });
    }
    return matches;
}

void MemoryDocumentStore::begin()
{
    // Qt's implicit sharing makes this cheap until a later write detaches the data.
    m_before = m_documents;
}

void MemoryDocumentStore::commit()
{
    m_before.reset();
}

void MemoryDocumentStore::rollback()
{
    // Without a begin() before it, a rollback changes nothing.
    if (m_before)
        m_documents = std::move(*m_before);
    // A moved-from optional still holds a value, so it is cleared explicitly.
    m_before.reset();
}
