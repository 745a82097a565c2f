/*
 * Runs a callable function through the core as the current actor, then publishes the document
 * changes it collected; if the function throws, nothing is published.
 */
#include "cloud/local/LocalFunctions.h"

#include "cloud/local/LocalBackend.h"

namespace cloud::local {

LocalFunctions::LocalFunctions(std::shared_ptr<LocalBackend> backend)
    : m_backend(std::move(backend))
{
}

QCoro::Task<Value> LocalFunctions::call(QString name, ValueMap data)
{
    QList<DocumentChange> changes;
    Value result = m_backend->core().call(m_backend->actor(), name, data, changes);
    m_backend->listeners().publish(changes);
    co_return result;
}

} // namespace cloud::local
