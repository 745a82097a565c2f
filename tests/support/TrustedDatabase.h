#pragma once

#include "cloud/Database.h"

#include <memory>

namespace cloud::local {
class ListenerHub;
class LocalBackend;
} // namespace cloud::local

// The embedded backend's documents as its own trusted code sees them: no access rule applies.
// Test set-up stores and checks documents through it whoever is signed in; its writes reach the
// client's listeners like the client's own (each listener still reads through the rules).
class TrustedDatabase final : public cloud::Database {
public:
    // The backend must outlive it.
    explicit TrustedDatabase(cloud::local::LocalBackend& backend);
    ~TrustedDatabase() override;

    QCoro::Task<cloud::DocumentSnapshot> getDocument(QString collection, QString id) override;
    QCoro::Task<> setDocument(QString collection, QString id, cloud::ValueMap data) override;
    QCoro::Task<> updateDocument(QString collection, QString id, cloud::FieldUpdates updates) override;
    QCoro::Task<> deleteDocument(QString collection, QString id) override;
    QCoro::Task<> commit(cloud::WriteBatch batch) override;
    QCoro::Task<cloud::QuerySnapshot> getDocuments(cloud::Query query) override;
    // Its listeners hear the current state and the writes made through it.
    cloud::ListenerRegistration addDocumentListener(QString collection, QString id, DocumentListener listener) override;
    cloud::ListenerRegistration addQueryListener(cloud::Query query, QueryListener listener) override;

private:
    void write(const QList<cloud::WriteOperation>& operations);

    cloud::local::LocalBackend& m_backend;
    std::unique_ptr<cloud::local::ListenerHub> m_listeners;
};
