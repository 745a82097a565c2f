/*
 * Small helpers that turn a request into values and values into an answer. Both answer builders
 * set only the body and leave the other fields of ApiResponse at their defaults.
 */
#include "server/http/EndpointSupport.h"

#include "cloud/wire/WireJson.h"
#include "server/mail/MailLogging.h"

#include <QJsonDocument>

namespace server::EndpointSupport {

using cloud::CloudError;

ApiResponse json(const QJsonObject& object)
{
    ApiResponse response;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

ApiResponse storedAnswer(QByteArray body)
{
    ApiResponse response;
    response.body = std::move(body);
    return response;
}

QJsonObject bodyObject(const ApiRequest& request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    // An empty body fails to parse, and a top-level array parses but is no object: both are
    // refused.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ApiErrors::transport(
            request.path, CloudError::invalidArgument, QStringLiteral("The request body is not a JSON object."));
    return document.object();
}

QString readEmail(const ApiRequest& request, const QJsonObject& body)
{
    return readRequest(
        request.path, [&] { return cloud::wire::WireJson::requireString(body, QStringLiteral("email")); });
}

void queueVerificationMail(const std::function<void()>& send)
{
    try {
        // Only a CloudError is swallowed; another exception still reaches the caller.
        send();
    } catch (const CloudError& error) {
        qCWarning(lcServerMail).noquote() << "Verification mail not queued:" << error.description();
    }
}

QUrlQuery formFields(const ApiRequest& request, bool post)
{
    // The plus signs are replaced while the text is still percent-encoded: "a+b%2Bc" becomes "a
    // b%2Bc", so an escaped plus is not mistaken for a space.
    return QUrlQuery(
        QString(post ? QString::fromUtf8(request.body) : request.query).replace(QLatin1Char('+'), QLatin1Char(' ')));
}

} // namespace server::EndpointSupport
