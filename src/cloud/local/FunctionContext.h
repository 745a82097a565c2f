#pragma once

#include "cloud/DocumentSnapshot.h"
#include "cloud/FieldValue.h"
#include "cloud/Query.h"

#include <QDateTime>

#include <functional>
#include <vector>

namespace cloud::local {

class BackendCore;
struct DocumentChange;

// What a callable function sees: the calling account and one transaction. Its reads see its
// own earlier writes; all writes commit together when the function returns and are rolled back
// when it throws. Access rules do not apply inside: the function is trusted code.
class FunctionContext final {
public:
    FunctionContext(BackendCore& core, QString uid, QDateTime now, QList<DocumentChange>& changes);

    const QString& uid() const { return m_uid; }
    const QDateTime& now() const { return m_now; }

    DocumentSnapshot get(const QString& collection, const QString& id);
    QList<DocumentSnapshot> query(const Query& query);
    void set(const QString& collection, const QString& id, const ValueMap& data);
    // Throws CloudError notFound (database domain) when the document is missing.
    void update(const QString& collection, const QString& id, const FieldUpdates& updates);
    void remove(const QString& collection, const QString& id);

    // Work outside the transaction (files, for one) that must happen only once the writes are
    // committed: run in order after a successful commit, dropped when the function throws or the
    // commit fails. An action that throws is skipped; the committed call still succeeds.
    void afterCommit(std::function<void()> action);
    // Called by the backend once the transaction committed.
    void runAfterCommit();

    // Revises the function's answer inside the transaction, after the store's own work before
    // the commit (DocumentStore::prepareCommit): what the answer says of the writes then holds
    // for what commits. Run in order; what one throws fails the call.
    void beforeAnswer(std::function<void(Value& answer)> revise);
    // Called by the backend with the function's result.
    void reviseAnswer(Value& answer);

private:
    BackendCore& m_core;
    QString m_uid;
    QDateTime m_now;
    QList<DocumentChange>& m_changes;
    std::vector<std::function<void()>> m_afterCommit;
    std::vector<std::function<void(Value&)>> m_beforeAnswer;
};

// A callable function: returns its result or throws CloudError (functions domain).
using CallableFunction = std::function<Value(FunctionContext& context, const ValueMap& data)>;

} // namespace cloud::local
