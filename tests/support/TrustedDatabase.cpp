/*
 * Reads and writes documents straight on the backend's core as Actor::backend(). The four writing
 * methods turn their arguments into a list of operations and meet in write(), which applies the
 * list and then tells two listener hubs: the backend's own, and the one this object keeps for
 * listeners added through it.
 */
#include "support/TrustedDatabase.h"

#include "cloud/local/LocalBackend.h"

using cloud::WriteOperation;
using cloud::local::Actor;

TrustedDatabase::TrustedDatabase(cloud::local::LocalBackend& backend)
    : m_backend(backend)
    , m_listeners(std::make_unique<cloud::local::ListenerHub>(
          backend.core(), [] { return Actor::backend(); }, [] { return qint64(0); }, QString(), 0))
{
}

// Defined here because the header only forward-declares ListenerHub, and unique_ptr needs the full
// type to delete it.
TrustedDatabase::~TrustedDatabase() = default;

void TrustedDatabase::write(const QList<WriteOperation>& operations)
{
    // The write comes first: if it throws, nothing is published to either hub.
    const QList<cloud::local::DocumentChange> changes = m_backend.core().write(Actor::backend(), operations);
    m_backend.listeners().publish(changes);
    m_listeners->publish(changes);
}

QCoro::Task<cloud::DocumentSnapshot> TrustedDatabase::getDocument(QString collection, QString id)
{
    co_return m_backend.core().get(Actor::backend(), collection, id);
}

QCoro::Task<> TrustedDatabase::setDocument(QString collection, QString id, cloud::ValueMap data)
{
    write({ { WriteOperation::Kind::set, std::move(collection), std::move(id), std::move(data), {} } });
    co_return;
}

QCoro::Task<> TrustedDatabase::updateDocument(QString collection, QString id, cloud::FieldUpdates updates)
{
    // The fourth member, which carries a set's data, stays empty; an update puts its changes in
    // the fifth.
    write({ { WriteOperation::Kind::update, std::move(collection), std::move(id), {}, std::move(updates) } });
    co_return;
}

QCoro::Task<> TrustedDatabase::deleteDocument(QString collection, QString id)
{
    write({ { WriteOperation::Kind::remove, std::move(collection), std::move(id), {}, {} } });
    co_return;
}

QCoro::Task<> TrustedDatabase::commit(cloud::WriteBatch batch)
{
    // The whole batch goes in one call, so three operations reach the core together and each hub
    // gets a single publish.
    write(batch.operations());
    co_return;
}

QCoro::Task<cloud::QuerySnapshot> TrustedDatabase::getDocuments(cloud::Query query)
{
    co_return cloud::QuerySnapshot { m_backend.core().query(Actor::backend(), query) };
}

cloud::ListenerRegistration TrustedDatabase::addDocumentListener(
    QString collection, QString id, DocumentListener listener)
{
    return m_listeners->addDocumentListener(collection, id, std::move(listener));
}

cloud::ListenerRegistration TrustedDatabase::addQueryListener(cloud::Query query, QueryListener listener)
{
    return m_listeners->addQueryListener(query, std::move(listener));
}
