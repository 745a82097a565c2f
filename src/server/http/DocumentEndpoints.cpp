/*
 * Answers the document and function requests: each method reads its input from the JSON body, lets
 * the lane's backend core apply the account's rules, and builds the answer. Reads take a shorter
 * way when the lane has a PgDocumentStore, passing stored text on instead of converting documents
 * to JSON again. Writes and function calls run through the lane's IdempotentRequests, repeat a
 * transaction that lost a conflict, and publish the changes only after it succeeded.
 */
#include "server/http/DocumentEndpoints.h"

#include "cloud/BackendNames.h"
#include "cloud/wire/WireJson.h"
#include "server/http/EndpointSupport.h"
#include "server/http/JsonAnswerWriter.h"
#include "server/store/DocumentJson.h"
#include "server/store/PgDocumentStore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace server {

using cloud::CloudError;
using cloud::wire::WireJson;
using namespace EndpointSupport;

namespace {

QList<DocumentKey> keysOf(const QList<cloud::local::DocumentChange>& changes)
{
    QList<DocumentKey> keys;
    for (const cloud::local::DocumentChange& change : changes)
        keys.append({ change.collection, change.id });
    return keys;
}

// Goes by the failure reason in the error's user info, not by the error code.
bool refusedForUnverifiedAddress(const CloudError& error)
{
    return error.userInfo().value(CloudError::failureReasonKey) == cloud::BackendNames::emailNotVerifiedReason;
}

} // namespace

DocumentEndpoints::DocumentEndpoints(const ServerLimits& limits, ChangeNotifier* notifier)
    : m_maxBatchWrites(limits.maxBatchWrites)
    , m_feedbackQuota { limits.feedbacksPerAccountPerDay, std::int64_t(limits.maxAccountBytes) }
    , m_notifier(notifier)
{
}

// Both callers come here after retryingConflicts has returned, so the changes of a failed attempt
// are never announced.
void DocumentEndpoints::publish(const QList<cloud::local::DocumentChange>& changes) const
{
    if (m_notifier)
        m_notifier->publish(keysOf(changes));
}

QCoro::Task<ApiResponse> DocumentEndpoints::getDocument(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const auto [collection, id] = readRequest(request.path, [&] {
        return std::pair(WireJson::requireString(body, QStringLiteral("collection")),
            WireJson::requireString(body, QStringLiteral("id")));
    });
    if (PgDocumentStore* stored = lane.storedDocuments()) {
        // Decoded once for the read rule; the answer is written from the stored text.
        cloud::local::BackendCore::checkDocumentPath(collection, id);
        // The text is loaded before the permission check because the read rule takes the
        // document's content. A refusal throws, so nothing loaded reaches the answer. A missing
        // document goes through the same check, as nullopt, before the answer is written.
        const std::optional<QByteArray> text = stored->loadStored(collection, id);
        lane.core().checkRead(actor, collection, id, text ? std::optional(DocumentJson::decode(*text)) : std::nullopt);
        co_return storedAnswer(JsonAnswerWriter::document(collection, id, text));
    }
    co_return json({ { QStringLiteral("document"), WireJson::fromSnapshot(lane.core().get(actor, collection, id)) } });
}

QCoro::Task<ApiResponse> DocumentEndpoints::queryDocuments(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const cloud::Query query = readRequest(request.path, [&] { return WireJson::toQuery(body); });
    if (PgDocumentStore* stored = lane.storedDocuments()) {
        // Needs only the actor and the query, so unlike in getDocument the check comes before
        // anything is loaded.
        lane.core().checkQuery(actor, query);
        co_return storedAnswer(JsonAnswerWriter::documents(query.collection(), stored->queryStored(query)));
    }
    co_return json({ { QStringLiteral("documents"), WireJson::fromSnapshots(lane.core().query(actor, query)) } });
}

QCoro::Task<ApiResponse> DocumentEndpoints::writeDocuments(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const QList<cloud::WriteOperation> writes = readRequest(request.path, [&] {
        const QJsonValue list = body.value(QStringLiteral("writes"));
        // A missing "writes" is an undefined value, not an array, and is refused here too.
        if (!list.isArray())
            throw CloudError::database(CloudError::invalidArgument, QStringLiteral("\"writes\" must be a list."));
        // Counted before any item is converted, so an oversized batch costs no further work. The
        // limit itself is allowed: with a maximum of 3, three writes pass and four are refused.
        if (list.toArray().size() > m_maxBatchWrites)
            throw CloudError::database(
                CloudError::invalidArgument, QStringLiteral("A batch takes at most %1 writes.").arg(m_maxBatchWrites));
        QList<cloud::WriteOperation> operations;
        for (const QJsonValue& item : list.toArray())
            operations.append(WireJson::toWrite(item));
        return operations;
    });
    IdempotentRequests& idempotent = lane.idempotentRequests();
    const std::optional<IdempotentRequests::Key> key = idempotent.keyOf(request, body, actor);
    // A write answers with an empty object whatever its outcome value, so this callback ignores
    // its argument.
    co_return idempotent.run(
        key, [](const cloud::Value&) { return json({}); },
        [&] {
            // The e-mails a client queues (invitations) are composed by the server and counted.
            const std::shared_ptr<void> queuing = lane.queuingMail(actor, LaneServices::MailSource::client);
            // Both handles live until this lambda ends, so they cover every attempt of the
            // transaction and also the mail queued in the catch block.
            const std::shared_ptr<void> charging = lane.chargingFeedbacks(actor, m_feedbackQuota);
            try {
                // Only the changes returned by the attempt that succeeded reach publish; an
                // attempt that throws returns none.
                publish(retryingConflicts([&] { return lane.core().write(actor, writes); }));
            } catch (const CloudError& error) {
                // The refusal tells the app that a confirmation mail was sent: send another (within
                // the limit), since the first may be lost or its link expired.
                EmailVerifications* verifications = lane.verifications();
                // Without a uid there is no account to send a mail for, and a lane may have no
                // verifications at all.
                if (verifications && actor.uid && refusedForUnverifiedAddress(error))
                    queueVerificationMail([&] { verifications->resend(*actor.uid); });
                // The client gets the original refusal: queueVerificationMail logs a CloudError
                // from the resend instead of letting it take the refusal's place.
                throw;
            }
            return json({});
        });
}

QCoro::Task<ApiResponse> DocumentEndpoints::callFunction(
    LaneServices& lane, const Actor& actor, const ApiRequest& request) const
{
    const QJsonObject body = bodyObject(request);
    const auto [name, data] = readRequest(request.path, [&] {
        return std::pair(WireJson::requireString(body, QStringLiteral("name")),
            WireJson::toFields(body.value(QStringLiteral("data"))));
    });
    // Shapes the fresh result below and is also handed to run, so an answer built there from a
    // value looks the same.
    const auto answerOf = [](const cloud::Value& result) {
        return json({ { QStringLiteral("result"), WireJson::fromValue(result) } });
    };
    IdempotentRequests& idempotent = lane.idempotentRequests();
    const std::optional<IdempotentRequests::Key> key = idempotent.keyOf(request, body, actor);
    co_return idempotent.run(key, answerOf, [&] {
        QList<cloud::local::DocumentChange> changes;
        // The notices a function queues count against the caller's limits too.
        const std::shared_ptr<void> queuing = lane.queuingMail(actor, LaneServices::MailSource::function);
        const cloud::Value result = retryingConflicts([&] {
            // The core fills this list through a reference, and an attempt that lost a conflict
            // may have added to it. Without the clear, a first attempt that noted two changes and
            // a second that noted them again would publish four.
            changes.clear();
            return lane.core().call(actor, name, data, changes);
        });
        // Stands outside the retried part, so listeners hear of the call once, however many
        // attempts it took.
        publish(changes);
        return answerOf(result);
    });
}

} // namespace server
