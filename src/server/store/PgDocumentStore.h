#pragma once

#include "cloud/local/DocumentStore.h"
#include "server/store/FeedTransport.h"

namespace server {

class PgConnection;

// Documents as rows of PostgreSQL (collection, id, jsonb data, version). Inside a transaction a
// load takes the row's lock (SELECT ... FOR UPDATE), so two instances applying an increment or
// an array union to one document queue up and both count. Every store and remove publishes a
// ChangeNotice in the same transaction, the way the instances' change feeds hear them
// (`transport`). A serialization failure or deadlock throws
// CloudError(aborted): the whole transaction may be run again.
//
// Not thread-safe: one store (and its connection) per thread.
class PgDocumentStore final : public cloud::local::DocumentStore {
public:
    explicit PgDocumentStore(PgConnection& connection, FeedTransport transport = FeedTransport::notify);

    std::optional<cloud::ValueMap> load(const QString& collection, const QString& id) override;
    void store(const QString& collection, const QString& id, const cloud::ValueMap& data) override;
    void remove(const QString& collection, const QString& id) override;
    QList<cloud::DocumentSnapshot> query(const cloud::Query& query) override;
    void begin() override;
    void commit() override;
    void rollback() override;

    struct Versioned {
        cloud::ValueMap data;
        qint64 version = 0;
    };
    // The document with the version of its last change (see ChangeNotice), without a lock: lets
    // an instance that hears of a change tell whether what it read is at least that new.
    std::optional<Versioned> loadVersioned(const QString& collection, const QString& id);

    // What load() (outside a transaction: no lock) and query() read, left as the stored text
    // (DocumentJson) for an answer that passes the documents on; in the same order as query().
    struct StoredDocument {
        QString id;
        QByteArray json;
    };
    std::optional<QByteArray> loadStored(const QString& collection, const QString& id);
    QList<StoredDocument> queryStored(const cloud::Query& query);

private:
    PgConnection& m_connection;
};

} // namespace server
