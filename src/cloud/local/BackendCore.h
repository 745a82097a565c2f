#pragma once

#include "cloud/WriteBatch.h"
#include "cloud/local/AccessRules.h"
#include "cloud/local/DocumentChange.h"
#include "cloud/local/DocumentShape.h"
#include "cloud/local/DocumentStore.h"
#include "cloud/local/FunctionRegistry.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

namespace cloud::local {

// What one client batch may cost once it holds locks; past either bound it is refused and
// rolled back, so its locks are not held longer.
struct BatchLimits {
    // The stored size of every document the batch touches, added up: as it was read, and as the
    // batch leaves it.
    qint64 maxBatchBytes = 16 * 1024 * 1024;
    std::chrono::milliseconds maxBatchTime { 10000 };
    // The time the budget is measured on; steady_clock when empty.
    std::function<std::chrono::steady_clock::time_point()> monotonic;
    // What one document may hold once written (DocumentShape), far above any document of the
    // app. Judged with the sizes before the rules, so a write refused for them costs little
    // more than reading its request.
    qint64 maxDocumentFields = 20000;
    int maxDocumentDepth = 16;
    // Elements the array operators of one batch may go through, the stored arrays included:
    // each operation reads its whole array, so many small operations on one large array would
    // otherwise cost the product of the two.
    qint64 maxArrayWork = 100000;
};

// Work of the caller inside the transaction of every write batch and function call, for a
// record that must commit or roll back with the request (the server's idempotency keys). What a
// hook throws fails the request, rolled back.
struct TransactionHooks {
    // Right after the transaction begins, before the request reads anything.
    std::function<void()> begun;
    // Just before the commit, with the function's result (null for a batch).
    std::function<void(const Value& result)> committing;
};

// The backend's document operations for an acting account: checks, the access rules, the update
// operators, transactions and the callable functions over a DocumentStore. Synchronous and free
// of any transport, so an in-process client and a network server can both drive it. Every
// failure throws CloudError; writes return the changes they committed.
class BackendCore final {
public:
    using Clock = std::function<QDateTime()>;
    using Limits = BatchLimits;

    // A write, batch or function whose transaction the store aborts (a lost serialization race
    // or a deadlock: CloudError aborted, database domain) runs again, this many times in all.
    static constexpr int maxAttempts = 5;

    BackendCore(DocumentStore& store, FunctionRegistry& functions, Clock clock,
        AccessRules rules = AccessRules(AccessRules::Mode::app), Limits limits = {});

    DocumentSnapshot get(const Actor& actor, const QString& collection, const QString& id);
    QList<DocumentSnapshot> query(const Actor& actor, const Query& query);
    // What get() and query() check, for a caller that reads the store itself (a server passing
    // the stored text on): the path before the load and the read rule on what was loaded, or
    // the query before it runs. They throw as get() and query() do.
    static void checkDocumentPath(const QString& collection, const QString& id);
    void checkRead(
        const Actor& actor, const QString& collection, const QString& id, const std::optional<ValueMap>& data);
    void checkQuery(const Actor& actor, const Query& query);
    QList<DocumentChange> write(const Actor& actor, const QList<WriteOperation>& operations);
    Value call(const Actor& actor, const QString& name, const ValueMap& data, QList<DocumentChange>& changes);
    // Whether the actor may read or write the stored file at `path`.
    bool mayUseFile(const Actor& actor, const QString& path, FileAccess access);

    const AccessRules& rules() const { return m_rules; }
    // Run by every transaction of write() and call() from now on; empty hooks: none.
    void setTransactionHooks(TransactionHooks hooks) { m_hooks = std::move(hooks); }

private:
    friend class FunctionContext;
    // Inside an open transaction, without access rules (for trusted function code).
    DocumentSnapshot readInTransaction(const QString& collection, const QString& id);
    QList<DocumentSnapshot> queryInTransaction(const Query& query);
    void writeInTransaction(const WriteOperation& operation, QList<DocumentChange>& changes);
    // Applies one checked write inside the open transaction; throws on an impossible write.
    void apply(const WriteOperation& operation, QList<DocumentChange>& changes);
    // Everything about one write that needs no stored document; throws CloudError.
    void checkWrite(const WriteOperation& operation) const;
    // Throws CloudError invalidArgument past the batch's byte budget.
    void checkBatchBytes(qint64 bytes) const;
    // Throws CloudError invalidArgument for a shape past the field or depth cap.
    void checkShape(const DocumentShape& shape) const;
    // The client's batch in the open transaction, within the limits.
    QList<DocumentChange> applyWithinLimits(const QList<WriteOperation>& operations);
    // Runs `work` in a store transaction, again after an aborted one; rolls back on any failure.
    template <typename Work> auto inTransaction(Work work) -> decltype(work());
    void rollbackQuietly();

    DocumentStore& m_store;
    FunctionRegistry& m_functions;
    Clock m_clock;
    AccessRules m_rules;
    Limits m_limits;
    TransactionHooks m_hooks;
};

} // namespace cloud::local
