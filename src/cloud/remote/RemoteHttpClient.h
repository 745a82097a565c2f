#pragma once

#include "cloud/CloudError.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace cloud::remote {

// One HTTP exchange with the server.
struct RemoteRequest {
    QByteArray verb = "POST";
    // Under the server address, already percent-encoded: "/v1/documents/get".
    QString path;
    QByteArray body;
    QByteArray contentType = "application/json";
    // The domain of failures the server did not describe itself (no answer, a proxy's page).
    QString errorDomain;
    // The session the request acts for; none: it acts as nobody.
    std::optional<QString> token;
    // A successful answer longer than this fails with resourceExhausted; the transfer is cut off
    // as soon as it is known to be too long. Negative: no limit beyond the server's own.
    qint64 maxAnswerBytes = -1;
    // The server recognises a repeat of this request (its body carries an idempotency key): when
    // the answer is lost, the same request is sent again after each of the client's retry delays.
    bool repeatable = false;
};

// HTTP to the Quibly server on the main thread. A failure becomes the CloudError the server
// described; without a description (no answer, time-out, a proxy's error page) an auth request
// fails with networkError and every other with unavailable. The body of a request is never
// part of an error or a log line.
//
// A repeatable request whose answer is lost (no answer, a cut connection, the time-out, a
// proxy's 502, 503 or 504) is sent again, the same bytes, after each retry delay in turn; an
// answer the server described itself is never a reason to send again.
class RemoteHttpClient final {
public:
    // `onUnauthenticated` hears the token of a request the server answered with 401 (a session
    // that is no longer live).
    RemoteHttpClient(QUrl serverUrl, std::chrono::milliseconds timeout,
        std::function<void(const QString& token)> onUnauthenticated,
        std::vector<std::chrono::milliseconds> retryDelays = {});

    const QUrl& serverUrl() const { return m_serverUrl; }
    QUrl urlFor(const QString& encodedPath) const;

    // The answer's body on success. Throws CloudError.
    QCoro::Task<QByteArray> send(RemoteRequest request);
    // The answer's JSON object on success. Throws CloudError.
    QCoro::Task<QJsonObject> sendJson(RemoteRequest request);

    static QByteArray toJson(const QJsonObject& object);

private:
    // One exchange; `answerLost` tells whether a failure came without the server's word.
    QCoro::Task<QByteArray> sendOnce(const RemoteRequest& request, bool& answerLost);

    QUrl m_serverUrl;
    std::chrono::milliseconds m_timeout;
    std::vector<std::chrono::milliseconds> m_retryDelays;
    std::function<void(const QString&)> m_onUnauthenticated;
    QNetworkAccessManager m_network;
};

} // namespace cloud::remote
