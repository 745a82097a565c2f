#include "cloud/local/FunctionContext.h"

#include "cloud/local/BackendCore.h"

namespace cloud::local {

FunctionContext::FunctionContext(BackendCore& core, QString uid, QDateTime now, QList<DocumentChange>& changes)
    : m_core(core)
    , m_uid(std::move(uid))
    , m_now(std::move(now))
    , m_changes(changes)
{
}

DocumentSnapshot FunctionContext::get(const QString& collection, const QString& id)
{
    return m_core.readInTransaction(collection, id);
}

QList<DocumentSnapshot> FunctionContext::query(const Query& query)
{
    return m_core.queryInTransaction(query);
}

void FunctionContext::set(const QString& collection, const QString& id, const ValueMap& data)
{
    m_core.writeInTransaction({WriteOperation::Kind::set, collection, id, data, {}}, m_changes);
}

void FunctionContext::update(const QString& collection, const QString& id, const FieldUpdates& updates)
{
    m_core.writeInTransaction({WriteOperation::Kind::update, collection, id, {}, updates}, m_changes);
}

void FunctionContext::remove(const QString& collection, const QString& id)
{
    m_core.writeInTransaction({WriteOperation::Kind::remove, collection, id, {}, {}}, m_changes);
}

} // namespace cloud::local
