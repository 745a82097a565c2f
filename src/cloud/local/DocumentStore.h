#pragma once

#include "cloud/DocumentSnapshot.h"
#include "cloud/Query.h"

#include <optional>

namespace cloud::local {

// Where documents live (SQLite today). Failures throw CloudError (database domain).
// Writes happen only between begin() and commit()/rollback().
class DocumentStore {
public:
    virtual ~DocumentStore() = default;

    virtual std::optional<ValueMap> load(const QString& collection, const QString& id) = 0;
    virtual void store(const QString& collection, const QString& id, const ValueMap& data) = 0;
    virtual void remove(const QString& collection, const QString& id) = 0;
    // Every match, ordered by document id.
    virtual QList<DocumentSnapshot> query(const Query& query) = 0;

    virtual void begin() = 0;
    // Work of the store's own inside the open transaction that commit() would otherwise do
    // first (a server leaves out mail past a limit): run early so that what a function answers
    // can see its outcome. commit() does not repeat it. Nothing by default.
    virtual void prepareCommit() { }
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

} // namespace cloud::local
