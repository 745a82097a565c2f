/*
 * Runs reads, queries, write batches and function calls on a DocumentStore for an actor, checking
 * the form of a request and asking AccessRules along the way. write() checks the operations, asks
 * mayAttempt, then applies the batch in inTransaction(), where mayWrite judges the result before
 * the commit. call() runs a registered function in the same kind of transaction and hands out its
 * changes only after the commit. The methods ending in InTransaction begin no transaction and ask
 * no access rule, so they need one already open. Refusals are thrown as CloudError; inside a
 * transaction that rolls it back.
 */
#include "cloud/local/BackendCore.h"

#include "cloud/CloudError.h"
#include "cloud/CloudLogging.h"
#include "cloud/WellFormedText.h"
#include "cloud/local/FunctionContext.h"
#include "cloud/local/UpdateOperators.h"
#include "cloud/local/ValueCodec.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace cloud::local {

namespace {

constexpr int maxFilters = 8;
constexpr int maxNameBytes = 1500;

bool isValidName(const QString& name)
{
    // Without a slash in either name, the "collection/id" key of applyWithinLimits cannot stand
    // for two documents. The length counts UTF-8 bytes, not characters: 750 times "é" makes 1500
    // bytes and fits, 751 times does not.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && name.toUtf8().size() <= maxNameBytes;
}

void checkPath(const QString& collection, const QString& id)
{
    // Comes before isValidName, whose toUtf8() would silently replace an unpaired surrogate.
    WellFormedText::require(collection, QStringLiteral("collection name"));
    WellFormedText::require(id, QStringLiteral("document id"));
    if (!isValidName(collection))
        throw CloudError::database(
            CloudError::invalidArgument, QStringLiteral("Invalid collection name \"%1\".").arg(collection));
    if (!isValidName(id))
        throw CloudError::database(
            CloudError::invalidArgument, QStringLiteral("Invalid document id \"%1\" in \"%2\".").arg(id, collection));
}

// A template because an operation's data and updates are different map types. It looks at the
// map's own keys, not at those of nested maps.
template <typename Map> void checkKeys(const Map& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().isEmpty())
            throw CloudError::database(CloudError::invalidArgument, QStringLiteral("A field name is empty."));
        WellFormedText::require(it.key(), QStringLiteral("field name"));
    }
}

// Computes a document's next state without touching the store; nullopt stands for a missing
// document, both in and out. Within a batch, an update after a set works on the set data, while an
// update after a remove throws notFound.
std::optional<ValueMap> applied(const WriteOperation& operation, std::optional<ValueMap> current)
{
    switch (operation.kind) {
    case WriteOperation::Kind::set:
        return operation.data;
    case WriteOperation::Kind::update:
        if (!current)
            throw CloudError::database(CloudError::notFound,
                QStringLiteral("No document to update: %1/%2").arg(operation.collection, operation.id));
        return UpdateOperators::apply(std::move(*current), operation.updates);
    case WriteOperation::Kind::remove:
        break;
    }
    return std::nullopt;
}

// What the committing hook is told of a transaction's result: a function's value; nothing of a batch.
const Value& resultOf(const Value& result)
{
    return result;
}

Value resultOf(const QList<DocumentChange>&)
{
    return {};
}

CloudError denied()
{
    return CloudError::database(CloudError::permissionDenied, QStringLiteral("Missing or insufficient permissions."));
}

} // namespace

BackendCore::BackendCore(
    DocumentStore& store, FunctionRegistry& functions, Clock clock, AccessRules rules, Limits limits)
    : m_store(store)
    , m_functions(functions)
    , m_clock(std::move(clock))
    , m_rules(rules)
    , m_limits(std::move(limits))
{
    // The batch time limit measures elapsed time, so the default is a steady clock, which a change
    // of the system time cannot move. m_clock gives rules and functions the time of day instead.
    if (!m_limits.monotonic)
        m_limits.monotonic = [] { return std::chrono::steady_clock::now(); };
}

DocumentSnapshot BackendCore::get(const Actor& actor, const QString& collection, const QString& id)
{
    checkPath(collection, id);
    // Loaded before the rule is asked, because mayRead judges the stored data as well.
    std::optional<ValueMap> data = m_store.load(collection, id);
    checkRead(actor, collection, id, data);
    return DocumentSnapshot { collection, id, data.has_value(), data.value_or(ValueMap {}) };
}

void BackendCore::checkDocumentPath(const QString& collection, const QString& id)
{
    checkPath(collection, id);
}

void BackendCore::checkRead(
    const Actor& actor, const QString& collection, const QString& id, const std::optional<ValueMap>& data)
{
    if (!m_rules.mayRead(RuleContext(m_store, actor, m_clock()), collection, id, data))
        throw denied();
}

QList<DocumentSnapshot> BackendCore::query(const Actor& actor, const Query& query)
{
    // The rule judges the query, not each result: what the store returns is passed on unfiltered,
    // so a query rule may only allow queries whose whole result the actor may see.
    checkQuery(actor, query);
    return m_store.query(query);
}

void BackendCore::checkQuery(const Actor& actor, const Query& query)
{
    WellFormedText::require(query.collection(), QStringLiteral("collection name"));
    if (!isValidName(query.collection()))
        throw CloudError::database(
            CloudError::invalidArgument, QStringLiteral("Invalid collection name \"%1\".").arg(query.collection()));
    if (query.filters().size() > maxFilters)
        throw CloudError::database(
            CloudError::invalidArgument, QStringLiteral("A query takes at most %1 filters.").arg(maxFilters));
    for (const QueryFilter& filter : query.filters()) {
        if (filter.field.isEmpty())
            throw CloudError::database(CloudError::invalidArgument, QStringLiteral("A filter's field name is empty."));
        WellFormedText::require(filter.field, QStringLiteral("field name"));
        WellFormedText::require(filter.value, QStringLiteral("text"));
    }
    if (!m_rules.mayQuery(RuleContext(m_store, actor, m_clock()), query))
        throw denied();
}

QList<DocumentChange> BackendCore::write(const Actor& actor, const QList<WriteOperation>& operations)
{
    // Judged first, on the request alone: a write past a cap is refused for no more than the
    // cost of reading it.
    for (const WriteOperation& operation : operations)
        checkWrite(operation);
    if (!actor.trusted && !actor.isSignedIn())
        throw denied();
    // Before any lock: a batch that cannot pass must not hold other accounts' documents while
    // it runs to its refusal.
    if (!m_rules.mayAttempt(m_store, actor, operations))
        throw denied();
    return inTransaction([&] {
        QList<DocumentChange> changes = applyWithinLimits(operations);
        // Judged on the state after the whole batch, before it commits: some writes are only
        // allowed together (joining a team with the accepted invitation, leaving with the record).
        const RuleContext context(m_store, actor, m_clock(), changes);
        // The batch is in the store by now but not committed; one refused change throws, and
        // inTransaction rolls back all of them.
        for (const DocumentChange& change : context.changes()) {
            if (!m_rules.mayWrite(context, change))
                throw denied();
        }
        return changes;
    });
}

Value BackendCore::call(const Actor& actor, const QString& name, const ValueMap& data, QList<DocumentChange>& changes)
{
    if (!m_rules.mayCall(actor, name))
        throw CloudError::functions(
            CloudError::unauthenticated, QStringLiteral("The function must be called while signed in."));
    const CallableFunction* function = m_functions.find(name);
    if (!function)
        throw CloudError::functions(CloudError::notFound, QStringLiteral("No function named \"%1\".").arg(name));

    // Collects the changes of one attempt, so that the caller's list grows only once the commit
    // has succeeded.
    QList<DocumentChange> pending;
    // One context per attempt: a retried attempt starts without the earlier one's changes and
    // after-commit work.
    std::optional<FunctionContext> context;
    Value result = inTransaction([&] {
        pending.clear();
        // mayCall let only a signed-in actor through, so the uid is present.
        context.emplace(*this, *actor.uid, m_clock(), pending);
        try {
            Value answer = (*function)(*context, data);
            m_store.prepareCommit();
            context->reviseAnswer(answer);
            return answer;
        } catch (const CloudError&) {
            // Passed on unchanged: inTransaction must see the code aborted to try again, and
            // wrapping it as internal would prevent that.
            throw;
        } catch (const std::exception& error) {
            throw CloudError::functions(CloudError::internal, QString::fromUtf8(error.what()));
        }
    });
    changes.append(pending);
    // The context is declared outside the transaction so that it is still there after the commit;
    // an exception from here on no longer undoes the writes.
    context->runAfterCommit();
    return result;
}

bool BackendCore::mayUseFile(const Actor& actor, const QString& path, FileAccess access)
{
    return m_rules.mayUseFile(RuleContext(m_store, actor, m_clock()), path, access);
}

// Runs `work` between begin and commit, and again when a database error with the code aborted
// comes from the work, a hook or the commit. Other errors are rolled back and passed on at once.
// As `work` may run up to maxAttempts times, it must reset whatever it keeps outside the store.
// The pause between attempts blocks the calling thread, starting at 5 ms and doubling.
template <typename Work> auto BackendCore::inTransaction(Work work) -> decltype(work())
{
    for (int attempt = 1;; ++attempt) {
        // Outside the try: when begin() throws, nothing is rolled back or retried.
        m_store.begin();
        try {
            if (m_hooks.begun)
                m_hooks.begun();
            auto result = work();
            // Told before the commit, so a hook that throws prevents it. A retried transaction
            // tells the hooks again.
            if (m_hooks.committing)
                m_hooks.committing(resultOf(result));
            m_store.commit();
            return result;
        } catch (const CloudError& error) {
            rollbackQuietly();
            const bool lostRace = error.domain() == CloudError::databaseDomain && error.code() == CloudError::aborted;
            if (!lostRace || attempt == maxAttempts)
                throw;
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        // A short, growing pause lets the competing transaction finish first.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 << (attempt - 1)));
    }
}

void BackendCore::rollbackQuietly()
{
    try {
        m_store.rollback();
    } catch (const CloudError& error) {
        // A failed commit may have ended the transaction already; the first error is the one to report.
        qCDebug(lcCloud) << "Rollback failed:" << error.localizedDescription();
    }
}

QList<DocumentChange> BackendCore::applyWithinLimits(const QList<WriteOperation>& operations)
{
    const auto started = m_limits.monotonic();
    // One change per document, its state held here until every write ran: loading, measuring
    // and storing a document again for each write to it made a batch of many writes to one
    // large document cost the square of its size. The store sees each document once.
    QList<DocumentChange> changes;
    // Maps "collection/id" to a position in `changes`, which stays right when the list grows and
    // moves its entries.
    QHash<QString, qsizetype> index;
    qint64 bytes = 0;
    qint64 arrayWork = 0;
    for (const WriteOperation& operation : operations) {
        // Stops a batch between two operations, never in the middle of one.
        if (m_limits.monotonic() - started > m_limits.maxBatchTime)
            throw CloudError::database(
                CloudError::deadlineExceeded, QStringLiteral("The batch took too long and was not written."));
        const QString key = operation.collection + QLatin1Char('/') + operation.id;
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            std::optional<ValueMap> before = m_store.load(operation.collection, operation.id);
            // What the batch reads counts as what it writes: a batch that touches many large
            // documents stops before it has read them all.
            bytes += before ? ValueCodec::encodedSize(*before) : 0;
            checkBatchBytes(bytes);
            found = index.insert(key, changes.size());
            // `before` keeps the stored state for the rules; `after` starts out equal and takes on
            // each operation in turn.
            changes.append({ operation.collection, operation.id, before, before });
        }
        DocumentChange& change = changes[*found];
        // Measured on the state the earlier operations left, and before the update runs, so that
        // one past the limit is not carried out. A missing document is left to applied(), which
        // throws notFound.
        if (change.after && operation.kind == WriteOperation::Kind::update) {
            arrayWork += UpdateOperators::arrayWork(*change.after, operation.updates);
            if (arrayWork > m_limits.maxArrayWork)
                throw CloudError::database(CloudError::invalidArgument,
                    QStringLiteral("The array operations of a batch go through at most %1 elements.")
                        .arg(m_limits.maxArrayWork));
        }
        change.after = applied(operation, std::move(change.after));
    }
    for (const DocumentChange& change : std::as_const(changes)) {
        // A document both created and removed by the batch needs no deletion, but its change stays
        // in the list and mayWrite still judges it.
        if (!change.after) {
            if (change.before)
                m_store.remove(change.collection, change.id);
            continue;
        }
        checkShape(DocumentShape::of(*change.after));
        // A stored document of 300 bytes rewritten to 400 adds 700 to the count; a removed one
        // adds only its 300.
        bytes += ValueCodec::encodedSize(*change.after);
        checkBatchBytes(bytes);
        m_store.store(change.collection, change.id, *change.after);
    }
    return changes;
}

// Stores the result at once instead of at the end of the transaction, as the function may read
// between its writes. Two writes to one document give two entries in `changes`, the second
// starting from what the store then holds.
void BackendCore::apply(const WriteOperation& operation, QList<DocumentChange>& changes)
{
    std::optional<ValueMap> before = m_store.load(operation.collection, operation.id);
    // `before` is copied, not moved, because the change recorded below still needs it.
    std::optional<ValueMap> after = applied(operation, before);
    if (after) {
        checkShape(DocumentShape::of(*after));
        m_store.store(operation.collection, operation.id, *after);
    } else if (before) {
        m_store.remove(operation.collection, operation.id);
    }
    changes.append({ operation.collection, operation.id, std::move(before), std::move(after) });
}

void BackendCore::checkBatchBytes(qint64 bytes) const
{
    if (bytes > m_limits.maxBatchBytes)
        throw CloudError::database(CloudError::invalidArgument,
            QStringLiteral("A batch reads and writes at most %1 bytes of documents.").arg(m_limits.maxBatchBytes));
}

// Judges the operation alone, without reading the store, so write() can call it before its
// transaction. Both `data` and `updates` are checked whatever the kind.
void BackendCore::checkWrite(const WriteOperation& operation) const
{
    checkPath(operation.collection, operation.id);
    checkKeys(operation.data);
    checkKeys(operation.updates);
    WellFormedText::requireFields(operation.data);
    UpdateOperators::checkArrays(Value(operation.data));
    for (const FieldValue& update : operation.updates)
        WellFormedText::requireValue(update.value());
    UpdateOperators::checkCost(operation.updates);
    // What the write brings along is judged here, before any lock; what it makes of a stored
    // document, once the batch ran.
    if (operation.kind == WriteOperation::Kind::set) {
        checkShape(DocumentShape::of(operation.data));
        return;
    }
    // Adds up the values of an update as if they formed one document: values with 3 fields at
    // depth 1 and 4 fields at depth 2 count as 7 fields at depth 2. The merged document is
    // measured again before it is stored.
    DocumentShape shape;
    for (const FieldValue& update : operation.updates) {
        const DocumentShape field = DocumentShape::ofField(update.value());
        shape.fields += field.fields;
        shape.depth = std::max(shape.depth, field.depth);
    }
    checkShape(shape);
}

void BackendCore::checkShape(const DocumentShape& shape) const
{
    if (shape.fields > m_limits.maxDocumentFields)
        throw CloudError::database(CloudError::invalidArgument,
            QStringLiteral("A document holds at most %1 fields and array elements.").arg(m_limits.maxDocumentFields));
    if (shape.depth > m_limits.maxDocumentDepth)
        throw CloudError::database(CloudError::invalidArgument,
            QStringLiteral("A document nests maps and arrays at most %1 deep.").arg(m_limits.maxDocumentDepth));
}

// Unlike get(), it does not ask mayRead: the function itself answers for what its caller may
// learn.
DocumentSnapshot BackendCore::readInTransaction(const QString& collection, const QString& id)
{
    checkPath(collection, id);
    std::optional<ValueMap> data = m_store.load(collection, id);
    return DocumentSnapshot { collection, id, data.has_value(), data.value_or(ValueMap {}) };
}

QList<DocumentSnapshot> BackendCore::queryInTransaction(const Query& query)
{
    return m_store.query(query);
}

void BackendCore::writeInTransaction(const WriteOperation& operation, QList<DocumentChange>& changes)
{
    // A function's write passes the same checks of form as a client's, before apply() loads or
    // stores anything.
    checkWrite(operation);
    apply(operation, changes);
}

} // namespace cloud::local
