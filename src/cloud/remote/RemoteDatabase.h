#pragma once

#include "cloud/Database.h"

#include <memory>

namespace cloud::remote {

class RemoteBackend;
struct RemoteRequest;

// The document database on the Quibly server. Every call is one request in the client's
// order (RemoteBackend::ordered), so writes that nobody awaits still apply in the order issued
// and a read sees every write issued before it; listeners share one WebSocket.
class RemoteDatabase final : public Database {
public:
    explicit RemoteDatabase(std::shared_ptr<RemoteBackend> backend);

    QCoro::Task<DocumentSnapshot> getDocument(QString collection, QString id) override;
    QCoro::Task<> setDocument(QString collection, QString id, ValueMap data) override;
    QCoro::Task<> updateDocument(QString collection, QString id, FieldUpdates updates) override;
    QCoro::Task<> deleteDocument(QString collection, QString id) override;
    QCoro::Task<> commit(WriteBatch batch) override;
    QCoro::Task<QuerySnapshot> getDocuments(Query query) override;
    ListenerRegistration addDocumentListener(QString collection, QString id, DocumentListener listener) override;
    ListenerRegistration addQueryListener(Query query, QueryListener listener) override;

private:
    // `repeatable`: the body carries an idempotency key (RemoteRequest::repeatable).
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, bool repeatable = false);
    // `key`: the batch's idempotency key; empty = a new one.
    QCoro::Task<> write(QList<WriteOperation> operations, QString key = {});

    std::shared_ptr<RemoteBackend> m_backend;
};

} // namespace cloud::remote
