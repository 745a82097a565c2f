/*
 * Sends a callable function's name and arguments as one JSON POST in the backend's request order
 * and converts the "result" field of the answer to a Value.
 */
#include "cloud/remote/RemoteFunctions.h"

#include "cloud/remote/RemoteBackend.h"
#include "cloud/wire/IdempotencyKey.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"

namespace cloud::remote {

RemoteFunctions::RemoteFunctions(std::shared_ptr<RemoteBackend> backend)
    : m_backend(std::move(backend))
{
}

QCoro::Task<Value> RemoteFunctions::call(QString name, ValueMap data)
{
    std::shared_ptr<RemoteBackend> backend = m_backend;
    RemoteRequest request;
    request.path = wire::WirePaths::functionsCall;
    // One key per call: a call sent again after a lost answer runs once.
    request.body = RemoteHttpClient::toJson(
        { { QStringLiteral("name"), name }, { QStringLiteral("data"), wire::WireJson::fromFields(data) },
            { wire::IdempotencyKey::field, wire::IdempotencyKey::generate() } });
    request.errorDomain = CloudError::functionsDomain;
    request.repeatable = true;
    const QJsonObject answer = co_await backend->orderedJson(std::move(request));
    // Only the decoding is guarded: a failure of the request itself, thrown by the co_await above,
    // reaches the caller unchanged, while an undecodable result becomes dataLoss in the functions
    // domain.
    try {
        co_return wire::WireJson::toValue(answer.value(QStringLiteral("result")));
    } catch (const CloudError&) {
        throw CloudError::functions(CloudError::dataLoss, QStringLiteral("The server sent a malformed result."));
    }
}

} // namespace cloud::remote
