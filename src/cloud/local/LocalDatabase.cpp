/*
 * Offers the document database as coroutines over the shared backend. Reads go straight to the
 * core with the current actor; the four writing calls turn their arguments into operations and
 * meet in write(), which also informs the listeners. Nothing here waits, and an exception from the
 * core is kept in the returned task until it is awaited.
 */
#include "cloud/local/LocalDatabase.h"

#include "cloud/local/LocalBackend.h"

namespace cloud::local {

LocalDatabase::LocalDatabase(std::shared_ptr<LocalBackend> backend)
    : m_backend(std::move(backend))
{
}

void LocalDatabase::write(const QList<WriteOperation>& operations)
{
    // Publishing comes second, so a write that throws reaches no listener.
    const QList<DocumentChange> changes = m_backend->core().write(m_backend->actor(), operations);
    m_backend->listeners().publish(changes);
}

QCoro::Task<DocumentSnapshot> LocalDatabase::getDocument(QString collection, QString id)
{
    co_return m_backend->core().get(m_backend->actor(), collection, id);
}

QCoro::Task<> LocalDatabase::setDocument(QString collection, QString id, ValueMap data)
{
    // The last two values are the full data and the field updates: a set fills the first, an
    // update the second, a remove neither.
    write({ { WriteOperation::Kind::set, std::move(collection), std::move(id), std::move(data), {} } });
    co_return;
}

QCoro::Task<> LocalDatabase::updateDocument(QString collection, QString id, FieldUpdates updates)
{
    write({ { WriteOperation::Kind::update, std::move(collection), std::move(id), {}, std::move(updates) } });
    co_return;
}

QCoro::Task<> LocalDatabase::deleteDocument(QString collection, QString id)
{
    write({ { WriteOperation::Kind::remove, std::move(collection), std::move(id), {}, {} } });
    co_return;
}

QCoro::Task<> LocalDatabase::commit(WriteBatch batch)
{
    // The whole batch goes down as one list, so its changes are also published together.
    write(batch.operations());
    co_return;
}

QCoro::Task<QuerySnapshot> LocalDatabase::getDocuments(Query query)
{
    co_return QuerySnapshot { m_backend->core().query(m_backend->actor(), query) };
}

ListenerRegistration LocalDatabase::addDocumentListener(QString collection, QString id, DocumentListener listener)
{
    return m_backend->listeners().addDocumentListener(collection, id, std::move(listener));
}

ListenerRegistration LocalDatabase::addQueryListener(Query query, QueryListener listener)
{
    return m_backend->listeners().addQueryListener(query, std::move(listener));
}

} // namespace cloud::local
