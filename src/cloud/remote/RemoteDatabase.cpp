/*
 * Turns document reads and writes into JSON requests and sends them through the backend's ordered
 * queue. Single-document changes and batches all end in write(), and both reads and writes pass
 * through post(), so a read issued after a write is sent only once that write has ended. Listeners
 * take another way: they are registered directly with the backend's listener channel.
 */
#include "cloud/remote/RemoteDatabase.h"

#include "cloud/remote/RemoteBackend.h"
#include "cloud/wire/IdempotencyKey.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"

namespace cloud::remote {

namespace {

// WORKAROUND: g++ 12 rejects a braced initializer list inside a co_await expression ("array used
// as initializer"): request bodies are built in locals first.
QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

RemoteDatabase::RemoteDatabase(std::shared_ptr<RemoteBackend> backend)
    : m_backend(std::move(backend))
{
}

QCoro::Task<QJsonObject> RemoteDatabase::post(QString path, QJsonObject body, bool repeatable)
{
    // The request joins the client's order now, before this coroutine first suspends.
    std::shared_ptr<RemoteBackend> backend = m_backend;
    RemoteRequest request;
    request.path = path;
    request.body = RemoteHttpClient::toJson(body);
    request.errorDomain = CloudError::databaseDomain;
    // Set by write(), whose key lets a repeated batch be recognised.
    request.repeatable = repeatable;
    co_return co_await backend->orderedJson(std::move(request));
}

QCoro::Task<> RemoteDatabase::write(QList<WriteOperation> operations, QString idempotencyKey)
{
    QJsonArray writes;
    for (const WriteOperation& operation : operations)
        writes.append(wire::WireJson::fromWrite(operation));
    // One key per batch: a batch sent again after a lost answer is applied once.
    const QJsonObject body { { key("writes"), writes },
        { wire::IdempotencyKey::field, idempotencyKey.isEmpty() ? wire::IdempotencyKey::generate() : idempotencyKey } };
    // The answer's content is dropped, yet it must still be a JSON object, or orderedJson() throws
    // dataLoss.
    co_await post(wire::WirePaths::documentsWrite, body, true);
}

QCoro::Task<DocumentSnapshot> RemoteDatabase::getDocument(QString collection, QString id)
{
    const QJsonObject body { { key("collection"), collection }, { key("id"), id } };
    const QJsonObject answer = co_await post(wire::WirePaths::documentsGet, body);
    co_return wire::WireJson::toSnapshot(answer.value(key("document")));
}

QCoro::Task<> RemoteDatabase::setDocument(QString collection, QString id, ValueMap data)
{
    // No key is passed here, nor for an update or a delete, so write() generates one per call: two
    // equal setDocument() calls count as two batches. The arguments move into write()'s own
    // parameters, so its task refers to nothing in this function.
    return write({ { WriteOperation::Kind::set, std::move(collection), std::move(id), std::move(data), {} } });
}

QCoro::Task<> RemoteDatabase::updateDocument(QString collection, QString id, FieldUpdates updates)
{
    // An update fills the last field, the updates, and leaves the data empty; a set does the
    // reverse, and a delete leaves both empty.
    return write({ { WriteOperation::Kind::update, std::move(collection), std::move(id), {}, std::move(updates) } });
}

QCoro::Task<> RemoteDatabase::deleteDocument(QString collection, QString id)
{
    return write({ { WriteOperation::Kind::remove, std::move(collection), std::move(id), {}, {} } });
}

QCoro::Task<> RemoteDatabase::commit(WriteBatch batch)
{
    // The batch's own key travels along, so committing it again under that key repeats the same
    // batch; an empty key is replaced in write().
    return write(batch.operations(), batch.idempotencyKey());
}

QCoro::Task<QuerySnapshot> RemoteDatabase::getDocuments(Query query)
{
    const QJsonObject answer = co_await post(wire::WirePaths::documentsQuery, wire::WireJson::fromQuery(query));
    co_return QuerySnapshot { wire::WireJson::toSnapshots(answer.value(key("documents"))) };
}

ListenerRegistration RemoteDatabase::addDocumentListener(QString collection, QString id, DocumentListener listener)
{
    // Does not wait for requests queued by post().
    return m_backend->listeners().addDocumentListener(collection, id, std::move(listener));
}

ListenerRegistration RemoteDatabase::addQueryListener(Query query, QueryListener listener)
{
    return m_backend->listeners().addQueryListener(query, std::move(listener));
}

} // namespace cloud::remote
