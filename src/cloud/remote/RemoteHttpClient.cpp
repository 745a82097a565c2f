/*
 * Performs HTTP exchanges as coroutines and turns failures into CloudError. sendJson parses what
 * send returns, and send loops over sendOnce, which makes a single exchange and reports through
 * answerLost whether the server itself had its say. That flag, the request's repeatable mark and
 * the list of retry delays together decide whether the same request goes out again. The error
 * helpers pick code and wording by the request's error domain, because auth failures use their own
 * set of codes.
 */
#include "cloud/remote/RemoteHttpClient.h"

#include "cloud/CloudLogging.h"
#include "cloud/wire/WireJson.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>

namespace cloud::remote {

namespace {

bool isAuth(const QString& domain)
{
    return domain == CloudError::authDomain;
}

CloudError unreachable(const QString& domain)
{
    if (isAuth(domain))
        return CloudError::auth(CloudError::networkError,
            QStringLiteral("Network error (such as timeout, interrupted connection or unreachable "
                           "host) has occurred."));
    return CloudError(domain, CloudError::unavailable, QStringLiteral("The service is currently unavailable."));
}

// Auth errors also carry networkError here; the reason attached in both branches is what tells a
// refused certificate from a plain outage.
CloudError untrustedCertificate(const QString& domain)
{
    const QString description = QStringLiteral("The server's TLS certificate is not trusted on this machine.");
    if (isAuth(domain))
        return CloudError::auth(CloudError::networkError, description, CloudError::untrustedCertificateReason);
    return CloudError(domain, CloudError::unavailable, description,
        { { CloudError::failureReasonKey, CloudError::untrustedCertificateReason } });
}

// An error answer without the server's own description, e.g. from a proxy in front of it.
CloudError fromStatus(int status, const QString& domain)
{
    if (isAuth(domain)) {
        if (status == 429)
            return CloudError::auth(CloudError::tooManyRequests,
                QStringLiteral("We have blocked all requests from this device due to unusual "
                               "activity. Try again later."));
        // A gateway's 502 to 504 counts as a network failure for auth, while a plain 500 falls
        // through to internalError.
        if (status >= 502 && status <= 504)
            return unreachable(domain);
        return CloudError::auth(
            CloudError::internalError, QStringLiteral("An internal error has occurred (HTTP %1).").arg(status));
    }
    CloudError::Code code = CloudError::unknown;
    switch (status) {
    case 400:
        code = CloudError::invalidArgument;
        break;
    case 401:
        code = CloudError::unauthenticated;
        break;
    case 403:
        code = CloudError::permissionDenied;
        break;
    case 404:
        code = CloudError::notFound;
        break;
    case 409:
        code = CloudError::aborted;
        break;
    case 413:
    case 429:
        code = CloudError::resourceExhausted;
        break;
    case 501:
        code = CloudError::unimplemented;
        break;
    case 502:
    case 503:
        code = CloudError::unavailable;
        break;
    case 504:
        code = CloudError::deadlineExceeded;
        break;
    default:
        // Covers statuses without a case of their own: 500 becomes internal, while an unfollowed
        // redirect such as 302 becomes unknown.
        code = status >= 500 ? CloudError::internal : CloudError::unknown;
        break;
    }
    return CloudError(domain, code, QStringLiteral("The server answered HTTP %1.").arg(status));
}

} // namespace

RemoteHttpClient::RemoteHttpClient(QUrl serverUrl, std::chrono::milliseconds timeout,
    std::function<void(const QString&)> onUnauthenticated, std::vector<std::chrono::milliseconds> retryDelays)
    : m_serverUrl(std::move(serverUrl))
    , m_timeout(timeout)
    , m_retryDelays(std::move(retryDelays))
    , m_onUnauthenticated(std::move(onUnauthenticated))
{
}

QUrl RemoteHttpClient::urlFor(const QString& encodedPath) const
{
    QByteArray base = m_serverUrl.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith('/'))
        base.chop(1);
    return QUrl::fromEncoded(base + encodedPath.toUtf8(), QUrl::StrictMode);
}

QByteArray RemoteHttpClient::toJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QCoro::Task<QByteArray> RemoteHttpClient::send(RemoteRequest request)
{
    // The delays bound the loop: with two of them a repeatable request is sent at most three
    // times, and with none it is sent once.
    for (std::size_t attempt = 0;; ++attempt) {
        // Reset for each attempt, so an earlier lost answer cannot make a later, described failure
        // look repeatable.
        bool answerLost = false;
        try {
            co_return co_await sendOnce(request, answerLost);
        } catch (const CloudError&) {
            if (!request.repeatable || !answerLost || attempt >= m_retryDelays.size())
                throw;
        }
        qCInfo(lcCloud) << "The answer to" << request.path << "was lost; sending the request again";
        // The wait stands outside the handler because C++ does not allow co_await inside a catch
        // block.
        co_await QCoro::sleepFor(m_retryDelays[attempt]);
    }
}

QCoro::Task<QByteArray> RemoteHttpClient::sendOnce(const RemoteRequest& request, bool& answerLost)
{
    QNetworkRequest http(urlFor(request.path));
    http.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // Redirects are not followed, so the bearer token stays with the configured server; a 3xx
    // answer ends as an error below.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // POST and PUT name a content type even with an empty body; a bare GET or DELETE goes without
    // one.
    if (!request.body.isEmpty() || request.verb == "POST" || request.verb == "PUT")
        http.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    if (request.token)
        http.setRawHeader("Authorization", "Bearer " + request.token->toUtf8());

    QPointer<QNetworkReply> reply = m_network.sendCustomRequest(http, request.verb, request.body);
    // This only logs the reasons. The errors are not ignored, so the handshake still fails and is
    // reported further down.
    QObject::connect(reply.data(), &QNetworkReply::sslErrors, reply.data(), [](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            qCWarning(lcCloud) << "TLS certificate of the server refused:" << error.errorString();
    });
    // Shared with the callbacks, which belong to the reply and can outlast this coroutine's frame.
    auto tooLong = std::make_shared<bool>(false);
    if (request.maxAnswerBytes >= 0) {
        const qint64 limit = request.maxAnswerBytes;
        QNetworkReply* watched = reply.data();
        // The announced length ends the transfer before any of the body arrives; the progress
        // catches an answer without one (chunked).
        // Only a success is limited: an error answer is the server's description of the failure.
        const auto check = [watched, limit, tooLong](qint64 received) {
            // Before a status line has arrived the attribute reads as 0, which the range test
            // below passes over.
            const int status = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (*tooLong || status < 200 || status >= 300)
                return;
            const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
            // With a limit of 1000, an announced length of 5000 stops the transfer at the headers;
            // without an announcement it stops once more than 1000 bytes have come in.
            if (received > limit || (length.isValid() && length.toLongLong() > limit)) {
                *tooLong = true;
                // Queued: aborting inside the reply's own signal makes it report its error twice.
                QMetaObject::invokeMethod(watched, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        };
        QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [check] { check(0); });
        QObject::connect(
            watched, &QNetworkReply::downloadProgress, watched, [check](qint64 received, qint64) { check(received); });
    }
    co_await reply.data();
    // The QPointer is null if the reply was destroyed during the wait; nothing may be read from it
    // then.
    if (!reply) {
        answerLost = true;
        throw unreachable(request.errorDomain);
    }
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Tested before the status, since the abort was this client's own doing. answerLost stays
    // false: a repeat would meet the same oversized answer.
    if (*tooLong)
        throw CloudError(request.errorDomain, CloudError::resourceExhausted,
            QStringLiteral("The answer is larger than %1 bytes.").arg(request.maxAnswerBytes));

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    // Not a lost answer: trying again meets the same certificate.
    if (!statusAttribute.isValid() && reply->error() == QNetworkReply::SslHandshakeFailedError)
        throw untrustedCertificate(request.errorDomain);
    // No status means that no HTTP answer arrived, for instance after a refused connection or a
    // time-out while waiting for the headers.
    if (!statusAttribute.isValid()) {
        qCInfo(lcCloud) << "No answer from the server:" << reply->errorString();
        answerLost = true;
        throw unreachable(request.errorDomain);
    }
    const int status = statusAttribute.toInt();
    if (status >= 200 && status < 300)
        co_return body;

    // Reported before the error is built, so the handler hears of the dead session whether or not
    // the server described the failure. It gets the token this request carried, which may no
    // longer be the current one.
    if (status == 401 && request.token && m_onUnauthenticated)
        m_onUnauthenticated(*request.token);
    // A body that is not JSON yields an empty object here instead of a failure.
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
    std::optional<CloudError> described;
    try {
        described = wire::WireJson::toError(error);
    } catch (const CloudError&) {
        // Not the server's own error body (a proxy's page, say): the status has to do.
    }
    // Leaves answerLost false, so send does not repeat a request the server has answered in its
    // own words, even with a 503.
    if (described)
        throw *described;
    // A proxy's word that the server did not answer (502, 504) or could not be reached (503).
    answerLost = status >= 502 && status <= 504;
    throw fromStatus(status, request.errorDomain);
}

QCoro::Task<QJsonObject> RemoteHttpClient::sendJson(RemoteRequest request)
{
    // Copied first because the request is moved into send, and the error below still needs its
    // domain.
    const QString domain = request.errorDomain;
    const QByteArray body = co_await send(std::move(request));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON that is not an object, such as an array, is refused too.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw CloudError(domain, CloudError::dataLoss, QStringLiteral("The server sent an answer that is not JSON."));
    co_return document.object();
}

} // namespace cloud::remote
