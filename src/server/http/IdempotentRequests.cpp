#include "server/http/IdempotentRequests.h"

#include "cloud/wire/IdempotencyKey.h"
#include "server/http/ApiErrors.h"

#include <QCryptographicHash>

namespace server {

using cloud::CloudError;
using cloud::wire::IdempotencyKey;

namespace {

// Thrown inside the request's transaction when a committed request holds its key: the work is
// rolled back and the earlier answer given instead.
struct KeyTaken { };

// Resets the core's hooks however the request ends.
class HooksInstalled final {
public:
    HooksInstalled(cloud::local::BackendCore& core, cloud::local::TransactionHooks hooks)
        : m_core(core)
    {
        m_core.setTransactionHooks(std::move(hooks));
    }
    ~HooksInstalled() { m_core.setTransactionHooks({}); }
    HooksInstalled(const HooksInstalled&) = delete;
    HooksInstalled& operator=(const HooksInstalled&) = delete;

private:
    cloud::local::BackendCore& m_core;
};

} // namespace

IdempotentRequests::IdempotentRequests(PgIdempotencyStore* store, cloud::local::BackendCore& core)
    : m_store(store)
    , m_core(core)
{
}

std::optional<IdempotentRequests::Key> IdempotentRequests::keyOf(
    const ApiRequest& request, const QJsonObject& body, const cloud::local::Actor& actor) const
{
    const QJsonValue value = body.value(IdempotencyKey::field);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString() || !IdempotencyKey::isWellFormed(value.toString()))
        throw ApiErrors::transport(request.path, CloudError::invalidArgument,
            QStringLiteral("\"%1\" must be %2 to %3 letters, digits, \"-\" or \"_\".")
                .arg(IdempotencyKey::field)
                .arg(IdempotencyKey::minLength)
                .arg(IdempotencyKey::maxLength));
    if (!m_store || !actor.uid)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(request.path.toUtf8());
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(request.body);
    return Key { request.path, *actor.uid, value.toString(), hash.result() };
}

std::optional<ApiResponse> IdempotentRequests::earlierAnswer(const Key& key)
{
    const std::optional<PgIdempotencyStore::Record> record = m_store->find(key.uid, key.key);
    if (!record)
        return std::nullopt;
    if (record->requestHash != key.requestHash)
        throw ApiErrors::transport(key.path, CloudError::failedPrecondition,
            QStringLiteral("This idempotency key was used for another request."));
    ApiResponse answer;
    answer.status = record->answer.status;
    answer.body = record->answer.body;
    return answer;
}

ApiResponse IdempotentRequests::run(
    const std::optional<Key>& key, const AnswerOf& answerOf, const std::function<ApiResponse()>& work)
{
    if (!key)
        return work();
    // No look-up first: a first request (the usual case) finds its key free at the claim, the
    // first thing its transaction does, and a repeat is rolled back there.
    try {
        return runClaimed(*key, answerOf, work);
    } catch (const KeyTaken&) {
        // A committed request holds the key (perhaps after this one waited for it).
    } catch (const CloudError&) {
        // A repeat may be refused before its transaction (a rule that sees the first request's
        // writes): the refusal may only say that the first request has done the work.
        std::optional<ApiResponse> earlier;
        try {
            earlier = earlierAnswer(*key);
        } catch (const CloudError&) {
            // No answer to give instead (the database, or another request's key): the refusal stands.
        }
        if (earlier)
            return *earlier;
        throw;
    }
    if (std::optional<ApiResponse> earlier = earlierAnswer(*key))
        return *earlier;
    // Expired between the claim and the look-up: the client may send it again.
    throw ApiErrors::transport(
        key->path, CloudError::aborted, QStringLiteral("The request could not be matched with its key; try again."));
}

ApiResponse IdempotentRequests::runClaimed(
    const Key& key, const AnswerOf& answerOf, const std::function<ApiResponse()>& work)
{
    const HooksInstalled hooks(m_core,
        cloud::local::TransactionHooks {
            .begun =
                [&] {
                    // Waits for a transaction that holds the key uncommitted.
                    if (!m_store->claim(key.uid, key.key, key.requestHash))
                        throw KeyTaken {};
                },
            .committing =
                [&](const cloud::Value& result) {
                    const ApiResponse answer = answerOf(result);
                    m_store->record(key.uid, key.key, { answer.status, answer.body });
                },
        });
    return work();
}

} // namespace server
