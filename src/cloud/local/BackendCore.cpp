#include "cloud/local/BackendCore.h"

#include "cloud/CloudError.h"
#include "cloud/local/UpdateOperators.h"

namespace cloud::local {

namespace {

constexpr int maxFilters = 8;
constexpr int maxNameBytes = 1500;

bool isValidName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && name.toUtf8().size() <= maxNameBytes;
}

void checkPath(const QString& collection, const QString& id)
{
    if (!isValidName(collection))
        throw CloudError::database(CloudError::invalidArgument,
                                   QStringLiteral("Invalid collection name \"%1\".").arg(collection));
    if (!isValidName(id))
        throw CloudError::database(CloudError::invalidArgument,
                                   QStringLiteral("Invalid document id \"%1\" in \"%2\".").arg(id, collection));
}

template <typename Map>
void checkKeys(const Map& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().isEmpty())
            throw CloudError::database(CloudError::invalidArgument, QStringLiteral("A field name is empty."));
    }
}

CloudError denied()
{
    return CloudError::database(CloudError::permissionDenied,
                                QStringLiteral("Missing or insufficient permissions."));
}

} // namespace

BackendCore::BackendCore(DocumentStore& store, FunctionRegistry& functions, Clock clock)
    : m_store(store)
    , m_functions(functions)
    , m_clock(std::move(clock))
{
}

DocumentSnapshot BackendCore::get(const Actor& actor, const QString& collection, const QString& id)
{
    checkPath(collection, id);
    if (!m_rules.mayRead(actor, collection, id))
        throw denied();
    std::optional<ValueMap> data = m_store.load(collection, id);
    return DocumentSnapshot{collection, id, data.has_value(), data.value_or(ValueMap{})};
}

QList<DocumentSnapshot> BackendCore::query(const Actor& actor, const Query& query)
{
    if (!isValidName(query.collection()))
        throw CloudError::database(CloudError::invalidArgument,
                                   QStringLiteral("Invalid collection name \"%1\".").arg(query.collection()));
    if (query.filters().size() > maxFilters)
        throw CloudError::database(CloudError::invalidArgument,
                                   QStringLiteral("A query takes at most %1 filters.").arg(maxFilters));
    for (const QueryFilter& filter : query.filters()) {
        if (filter.field.isEmpty())
            throw CloudError::database(CloudError::invalidArgument, QStringLiteral("A filter's field name is empty."));
    }
    if (!m_rules.mayQuery(actor, query))
        throw denied();
    return m_store.query(query);
}

QList<DocumentChange> BackendCore::write(const Actor& actor, const QList<WriteOperation>& operations)
{
    for (const WriteOperation& operation : operations) {
        checkPath(operation.collection, operation.id);
        checkKeys(operation.data);
        checkKeys(operation.updates);
        if (!m_rules.mayWrite(actor, operation.collection, operation.id))
            throw denied();
    }
    QList<DocumentChange> changes;
    m_store.begin();
    try {
        for (const WriteOperation& operation : operations)
            apply(operation, changes);
        m_store.commit();
    } catch (...) {
        m_store.rollback();
        throw;
    }
    return changes;
}

Value BackendCore::call(const Actor& actor, const QString& name, const ValueMap& data,
                        QList<DocumentChange>& changes)
{
    if (!m_rules.mayCall(actor, name))
        throw CloudError::functions(CloudError::unauthenticated,
                                    QStringLiteral("The function must be called while signed in."));
    const CallableFunction* function = m_functions.find(name);
    if (!function)
        throw CloudError::functions(CloudError::notFound, QStringLiteral("No function named \"%1\".").arg(name));

    QList<DocumentChange> pending;
    FunctionContext context(*this, *actor.uid, m_clock(), pending);
    m_store.begin();
    try {
        Value result = (*function)(context, data);
        m_store.commit();
        changes.append(pending);
        context.runAfterCommit();
        return result;
    } catch (const CloudError&) {
        m_store.rollback();
        throw;
    } catch (const std::exception& error) {
        m_store.rollback();
        throw CloudError::functions(CloudError::internal, QString::fromUtf8(error.what()));
    }
}

void BackendCore::apply(const WriteOperation& operation, QList<DocumentChange>& changes)
{
    std::optional<ValueMap> before = m_store.load(operation.collection, operation.id);
    std::optional<ValueMap> after;
    switch (operation.kind) {
    case WriteOperation::Kind::set:
        after = operation.data;
        break;
    case WriteOperation::Kind::update:
        if (!before)
            throw CloudError::database(CloudError::notFound,
                                       QStringLiteral("No document to update: %1/%2").arg(operation.collection,
                                                                                          operation.id));
        after = UpdateOperators::apply(*before, operation.updates);
        break;
    case WriteOperation::Kind::remove:
        break;
    }
    if (after)
        m_store.store(operation.collection, operation.id, *after);
    else if (before)
        m_store.remove(operation.collection, operation.id);
    changes.append({operation.collection, operation.id, std::move(before), std::move(after)});
}

DocumentSnapshot BackendCore::readInTransaction(const QString& collection, const QString& id)
{
    checkPath(collection, id);
    std::optional<ValueMap> data = m_store.load(collection, id);
    return DocumentSnapshot{collection, id, data.has_value(), data.value_or(ValueMap{})};
}

QList<DocumentSnapshot> BackendCore::queryInTransaction(const Query& query)
{
    return m_store.query(query);
}

void BackendCore::writeInTransaction(const WriteOperation& operation, QList<DocumentChange>& changes)
{
    checkPath(operation.collection, operation.id);
    checkKeys(operation.data);
    checkKeys(operation.updates);
    apply(operation, changes);
}

} // namespace cloud::local
