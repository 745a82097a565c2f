#pragma once

#include "cloud/Database.h"

#include <memory>

namespace cloud::local {

class LocalBackend;

// The document database of the embedded backend, in-process. Each call runs to its end before
// it returns its task (SQLite on a local file is quick), which keeps one client's writes in
// the order they were issued.
class LocalDatabase final : public Database {
public:
    explicit LocalDatabase(std::shared_ptr<LocalBackend> backend);

    QCoro::Task<DocumentSnapshot> getDocument(QString collection, QString id) override;
    QCoro::Task<> setDocument(QString collection, QString id, ValueMap data) override;
    QCoro::Task<> updateDocument(QString collection, QString id, FieldUpdates updates) override;
    QCoro::Task<> deleteDocument(QString collection, QString id) override;
    QCoro::Task<> commit(WriteBatch batch) override;
    QCoro::Task<QuerySnapshot> getDocuments(Query query) override;
    ListenerRegistration addDocumentListener(QString collection, QString id, DocumentListener listener) override;
    ListenerRegistration addQueryListener(Query query, QueryListener listener) override;

private:
    void write(const QList<WriteOperation>& operations);

    std::shared_ptr<LocalBackend> m_backend;
};

} // namespace cloud::local
