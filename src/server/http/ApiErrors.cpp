/*
 * Turns failures into answers for the client. reply() sends the error through forClient(), which
 * replaces the text of server faults, and takes both the HTTP status and the JSON body from the
 * result. transport(), regroup() and sessionEnded() choose the error domain by the request path,
 * so that a failure is reported in the domain of its endpoint group.
 */
#include "server/http/ApiErrors.h"

#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServerApi, "quibly.server.api")

namespace server {

using cloud::CloudError;

namespace {

// A failure of the server itself: its description may name database internals (statement
// errors, index names), which stay in the server's log.
bool isServerFault(const CloudError& error)
{
    // Auth errors are excluded first, so they keep their own description whatever their code.
    return error.domain() != CloudError::authDomain
        && (error.code() == CloudError::internal || error.code() == CloudError::unknown
            || error.code() == CloudError::dataLoss);
}

} // namespace

CloudError ApiErrors::forClient(const CloudError& error)
{
    if (!isServerFault(error))
        return error;
    // The full text is logged before it is replaced; domain and code go out unchanged, so the
    // client can still tell failures apart.
    qCWarning(lcServerApi).noquote() << "Request failed:" << error.domain() << error.code()
                                     << error.localizedDescription();
    return CloudError(error.domain(), CloudError::Code(error.code()),
        QStringLiteral("The server failed to handle the request. Try again later."));
}

namespace {

bool isAuth(const QString& path)
{
    return path.startsWith(cloud::wire::WirePaths::authGroup);
}

} // namespace

QString ApiErrors::domainFor(const QString& path)
{
    if (isAuth(path))
        return CloudError::authDomain;
    if (path.startsWith(cloud::wire::WirePaths::filesGroup))
        return CloudError::storageDomain;
    if (path.startsWith(cloud::wire::WirePaths::functionsGroup))
        return CloudError::functionsDomain;
    // Any path outside the three groups above counts as a database path.
    return CloudError::databaseDomain;
}

ApiResponse ApiErrors::reply(const CloudError& error)
{
    ApiResponse response;
    const CloudError sent = forClient(error);
    response.status = cloud::wire::WireJson::httpStatus(sent);
    response.body = QJsonDocument(QJsonObject { { QStringLiteral("error"), cloud::wire::WireJson::fromError(sent) } })
                        .toJson(QJsonDocument::Compact);
    return response;
}

CloudError ApiErrors::transport(const QString& path, CloudError::Code code, const QString& message)
{
    if (isAuth(path))
        return CloudError::auth(
            code == CloudError::resourceExhausted ? CloudError::tooManyRequests : CloudError::internalError, message);
    return CloudError(domainFor(path), code, message);
}

ApiResponse ApiErrors::sessionEnded(const QString& path)
{
    const QString message = QStringLiteral("The session has ended. Sign in again.");
    ApiResponse response = reply(isAuth(path) ? CloudError::auth(CloudError::userNotFound, message)
                                              : CloudError(domainFor(path), CloudError::unauthenticated, message));
    // Set after reply(), which derives its status from the error, and the error differs between
    // the two branches above.
    response.status = 401;
    return response;
}

CloudError ApiErrors::regroup(const QString& path, const CloudError& error)
{
    // An error already in the right domain keeps its code. Others go through transport(), where an
    // auth path reduces the code to one of two.
    if (error.domain() == domainFor(path))
        return error;
    return transport(path, CloudError::Code(error.code()), error.localizedDescription());
}

} // namespace server
