#pragma once

#include "cloud/local/DocumentStore.h"

#include <QHash>
#include <QMap>

#include <optional>

// The server's store in memory: each document kept in its jsonb text (DocumentJson), encoded on
// every store and decoded on every load as PostgreSQL's rows are; a transaction is a copy to go
// back to.
class MemoryDocumentStore final : public cloud::local::DocumentStore {
public:
    std::optional<cloud::ValueMap> load(const QString& collection, const QString& id) override;
    void store(const QString& collection, const QString& id, const cloud::ValueMap& data) override;
    void remove(const QString& collection, const QString& id) override;
    QList<cloud::DocumentSnapshot> query(const cloud::Query& query) override;
    void begin() override;
    void commit() override;
    void rollback() override;

private:
    // Collection, then id (ordered, as a query answers), to the stored text.
    QHash<QString, QMap<QString, QByteArray>> m_documents;
    std::optional<QHash<QString, QMap<QString, QByteArray>>> m_before;
};
