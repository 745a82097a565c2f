#pragma once

#include "cloud/local/Actor.h"
#include "cloud/local/BackendCore.h"
#include "server/http/ApiTypes.h"
#include "server/store/PgIdempotencyStore.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace server {

// The idempotency keys of one lane's write batches and function calls. A request that repeats
// a key of its account within the keep time is answered with the first request's answer and
// does nothing; a key's record commits in the same transaction as its request's work, so an
// answer lost with a dying instance or a cut connection can be asked for again. Keys are per
// account: another account's key is just another key. Refused requests leave no record (they
// are refused again the same way). Used only on the lane's thread.
class IdempotentRequests final {
public:
    // One request's key, with what identifies the request (its path and body).
    struct Key {
        // The endpoint's path: its group is the domain of the errors about the key.
        QString path;
        QString uid;
        QString key;
        QByteArray requestHash;
    };

    // `store` null: keys are checked but not kept (the SQLite store, a single instance).
    IdempotentRequests(PgIdempotencyStore* store, cloud::local::BackendCore& core);

    // The request's key; absent without one, where keys are not kept, or for nobody (whose
    // writes and calls are refused anyway). Throws CloudError(invalidArgument, the endpoint's
    // group) for a key that is not IdempotencyKey::isWellFormed.
    std::optional<Key> keyOf(
        const ApiRequest& request, const QJsonObject& body, const cloud::local::Actor& actor) const;

    // The answer of the request: `work` runs the request in the core (write() or call()) and
    // returns its answer; `answerOf` makes that answer from the function's result (null for a
    // batch) inside the transaction, where it is recorded. With a key already answered, `work`
    // is rolled back at its start. Throws what `work` throws; CloudError(failedPrecondition) when
    // the key was used by another request.
    using AnswerOf = std::function<ApiResponse(const cloud::Value& result)>;
    ApiResponse run(const std::optional<Key>& key, const AnswerOf& answerOf, const std::function<ApiResponse()>& work);

private:
    // The recorded answer of the key; throws failedPrecondition when another request holds it.
    std::optional<ApiResponse> earlierAnswer(const Key& key);
    ApiResponse runClaimed(const Key& key, const AnswerOf& answerOf, const std::function<ApiResponse()>& work);

    PgIdempotencyStore* m_store;
    cloud::local::BackendCore& m_core;
};

} // namespace server
