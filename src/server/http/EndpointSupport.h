#pragma once

#include "server/http/ApiErrors.h"
#include "server/http/ApiTypes.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <functional>

// What the endpoint classes share in reading a request and writing its answer.
namespace server::EndpointSupport {

ApiResponse json(const QJsonObject& object);

// A JSON answer written elsewhere (stored text, a remembered answer).
ApiResponse storedAnswer(QByteArray body);

// Refused with invalidArgument in the endpoint's group unless the body is a JSON object.
QJsonObject bodyObject(const ApiRequest& request);

// Reading the request: a failure here is the client's, reported in the endpoint's group.
template <typename Read> auto readRequest(const QString& path, Read read)
{
    try {
        return read();
    } catch (const cloud::CloudError& error) {
        throw ApiErrors::regroup(path, error);
    }
}

QString readEmail(const ApiRequest& request, const QJsonObject& body);

// A transaction that lost a conflict with another instance (serialization failure, deadlock)
// is rolled back whole and may simply run again.
template <typename Transaction> auto retryingConflicts(Transaction transaction)
{
    constexpr int attempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            return transaction();
        } catch (const cloud::CloudError& error) {
            if (error.code() != cloud::CloudError::aborted || attempt == attempts)
                throw;
        }
    }
}

// A verification mail that could not be queued must not fail the request it came with (the
// account exists, the refusal stands): the next refused accept queues another.
void queueVerificationMail(const std::function<void()>& send);

// The fields of a page's form: the body of a POST, the query of a GET. A form sends "+" for a
// space and "%2B" for a "+".
QUrlQuery formFields(const ApiRequest& request, bool post);

} // namespace server::EndpointSupport
