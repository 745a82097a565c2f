#pragma once

#include "cloud/local/DocumentStore.h"

#include <functional>

namespace server {

// Refuses to store a document whose stored form is larger than the limit, inside the open
// transaction, so the whole batch rolls back. Checking here sees the document as it will be
// after increments and array unions, which the request body alone does not show.
class SizeLimitedDocumentStore final : public cloud::local::DocumentStore {
public:
    SizeLimitedDocumentStore(cloud::local::DocumentStore& inner, std::size_t maxBytes);

    std::optional<cloud::ValueMap> load(const QString& collection, const QString& id) override;
    void store(const QString& collection, const QString& id, const cloud::ValueMap& data) override;
    void remove(const QString& collection, const QString& id) override;
    QList<cloud::DocumentSnapshot> query(const cloud::Query& query) override;
    void begin() override;
    void prepareCommit() override;
    void commit() override;
    void rollback() override;

    // Called inside the open transaction before a document of `collection` is created (not
    // when one is replaced); what it throws fails the write. Null: nothing is called.
    using CreateHook = std::function<void(const QString& id)>;
    void setCreateHook(const QString& collection, CreateHook hook)
    {
        m_createHookCollection = collection;
        m_createHook = std::move(hook);
    }

    // Called inside the open transaction just before it commits (or earlier, once, through
    // prepareCommit); what it throws fails the write (rolled back). Null: nothing is called.
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

private:
    cloud::local::DocumentStore& m_inner;
    std::size_t m_maxBytes;
    QString m_createHookCollection;
    CreateHook m_createHook;
    std::function<void()> m_beforeCommit;
    bool m_prepared = false;
};

} // namespace server
