#pragma once

#include "cloud/local/DocumentStore.h"

#include <functional>
#include <map>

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

    // What a request does with the documents of one collection, inside the open transaction:
    // `created` is called before a document of it is created (not when one is replaced);
    // `beforeCommit` just before the transaction commits (or earlier, once, through
    // prepareCommit), collection by collection in the order of their names. What they throw fails the
    // write (rolled back). Either may be null.
    using CreateHook = std::function<void(const QString& id)>;
    struct Hooks {
        CreateHook created;
        std::function<void()> beforeCommit;
    };
    // Empty hooks: nothing is called for the collection any more.
    void setHooks(const QString& collection, Hooks hooks);

private:
    cloud::local::DocumentStore& m_inner;
    std::size_t m_maxBytes;
    // Few at a time (mail, feedbacks): a search is cheaper than a hash.
    std::map<QString, Hooks> m_hooks;
    bool m_prepared = false;
};

} // namespace server
