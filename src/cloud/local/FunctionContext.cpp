/*
 * Passes a function's reads and writes to the core, inside the transaction that is open while the
 * function runs. Each write also hands over the caller's change list, so the core and that list
 * must outlive the context. Two lists hold later work: reviseAnswer runs the beforeAnswer
 * callbacks and runAfterCommit the afterCommit actions.
 */
#include "cloud/local/FunctionContext.h"

#include "cloud/local/BackendCore.h"

#include <exception>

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
    m_core.writeInTransaction({ WriteOperation::Kind::set, collection, id, data, {} }, m_changes);
}

void FunctionContext::update(const QString& collection, const QString& id, const FieldUpdates& updates)
{
    m_core.writeInTransaction({ WriteOperation::Kind::update, collection, id, {}, updates }, m_changes);
}

void FunctionContext::remove(const QString& collection, const QString& id)
{
    m_core.writeInTransaction({ WriteOperation::Kind::remove, collection, id, {}, {} }, m_changes);
}

void FunctionContext::afterCommit(std::function<void()> action)
{
    m_afterCommit.push_back(std::move(action));
}

void FunctionContext::beforeAnswer(std::function<void(Value& answer)> revise)
{
    m_beforeAnswer.push_back(std::move(revise));
}

// Each callback gets the answer as the one before it left it; an exception leaves here at once and
// skips the later callbacks.
void FunctionContext::reviseAnswer(Value& answer)
{
    for (const std::function<void(Value&)>& revise : m_beforeAnswer)
        revise(answer);
}

void FunctionContext::runAfterCommit()
{
    std::vector<std::function<void()>> actions;
    // The list is emptied before the loop: a second call repeats nothing, and an action that
    // registers another does not change the vector being walked.
    actions.swap(m_afterCommit);
    for (const std::function<void()>& action : actions) {
        try {
            action();
        } catch (const std::exception&) {
            // The documents are committed: the call has succeeded whatever a clean-up step does.
        }
    }
}

} // namespace cloud::local
