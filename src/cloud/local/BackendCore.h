#pragma once

#include "cloud/WriteBatch.h"
#include "cloud/local/AccessRules.h"
#include "cloud/local/DocumentChange.h"
#include "cloud/local/DocumentStore.h"
#include "cloud/local/FunctionRegistry.h"

#include <QDateTime>

#include <functional>

namespace cloud::local {

// The backend's document operations for an acting account: checks, the access rules, the update
// operators, transactions and the callable functions over a DocumentStore. Synchronous and free
// of any transport, so an in-process client and a network server can both drive it. Every
// failure throws CloudError; writes return the changes they committed.
class BackendCore final {
public:
    using Clock = std::function<QDateTime()>;

    BackendCore(DocumentStore& store, FunctionRegistry& functions, Clock clock);

    DocumentSnapshot get(const Actor& actor, const QString& collection, const QString& id);
    QList<DocumentSnapshot> query(const Actor& actor, const Query& query);
    QList<DocumentChange> write(const Actor& actor, const QList<WriteOperation>& operations);
    Value call(const Actor& actor, const QString& name, const ValueMap& data, QList<DocumentChange>& changes);

    const AccessRules& rules() const { return m_rules; }

private:
    friend class FunctionContext;
    // Inside an open transaction, without access rules (for trusted function code).
    DocumentSnapshot readInTransaction(const QString& collection, const QString& id);
    QList<DocumentSnapshot> queryInTransaction(const Query& query);
    void writeInTransaction(const WriteOperation& operation, QList<DocumentChange>& changes);
    // Applies one checked write inside the open transaction; throws on an impossible write.
    void apply(const WriteOperation& operation, QList<DocumentChange>& changes);

    DocumentStore& m_store;
    FunctionRegistry& m_functions;
    Clock m_clock;
    AccessRules m_rules;
};

} // namespace cloud::local
