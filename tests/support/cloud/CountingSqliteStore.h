#pragma once

#include "cloud/CloudError.h"
#include "cloud/local/DocumentStore.h"
#include "cloud/local/SqliteStore.h"

// The real store in memory, counting the transactions begun on it and the documents read and
// written (the work a request costs); its next commits can fail
// the way a database that lost a race fails them: the transaction is gone and the error says
// "aborted" (or another code, when asked).
class CountingSqliteStore final : public cloud::local::DocumentStore {
public:
    std::optional<cloud::ValueMap> load(const QString& collection, const QString& id) override
    {
        ++loads;
        return m_inner.load(collection, id);
    }
    void store(const QString& collection, const QString& id, const cloud::ValueMap& data) override
    {
        ++stores;
        m_inner.store(collection, id, data);
    }
    void remove(const QString& collection, const QString& id) override { m_inner.remove(collection, id); }
    QList<cloud::DocumentSnapshot> query(const cloud::Query& query) override { return m_inner.query(query); }
    void begin() override
    {
        ++begins;
        m_inner.begin();
    }
    void commit() override
    {
        if (failingCommits > 0) {
            --failingCommits;
            m_inner.rollback();
            throw cloud::CloudError::database(failure, QStringLiteral("could not serialize access"));
        }
        m_inner.commit();
    }
    void rollback() override { m_inner.rollback(); }

    int begins = 0;
    int loads = 0;
    int stores = 0;
    int failingCommits = 0;
    cloud::CloudError::Code failure = cloud::CloudError::aborted;

private:
    cloud::local::SqliteStore m_inner { QStringLiteral(":memory:") };
};
