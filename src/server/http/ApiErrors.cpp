#include "server/http/ApiErrors.h"

#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"

#include <QJsonDocument>

namespace server {

using cloud::CloudError;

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
    return CloudError::databaseDomain;
}

int ApiErrors::statusFor(const CloudError& error)
{
    if (error.domain() == CloudError::authDomain) {
        switch (error.code()) {
        case CloudError::tooManyRequests:
            return 429;
        case CloudError::internalError:
            return 500;
        default:
            return error.code() >= 17000 ? 400 : 500;
        }
    }
    switch (error.code()) {
    case CloudError::invalidArgument:
    case CloudError::outOfRange:
    case CloudError::failedPrecondition:
        return 400;
    case CloudError::unauthenticated:
        return 401;
    case CloudError::permissionDenied:
        return 403;
    case CloudError::notFound:
        return 404;
    case CloudError::alreadyExists:
    case CloudError::aborted:
        return 409;
    case CloudError::resourceExhausted:
        return 429;
    case CloudError::unimplemented:
        return 501;
    case CloudError::unavailable:
        return 503;
    case CloudError::deadlineExceeded:
        return 504;
    default:
        return 500;
    }
}

ApiResponse ApiErrors::reply(const CloudError& error)
{
    ApiResponse response;
    response.status = statusFor(error);
    response.body = QJsonDocument(QJsonObject { { QStringLiteral("error"), cloud::wire::WireJson::fromError(error) } })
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
    response.status = 401;
    return response;
}

CloudError ApiErrors::regroup(const QString& path, const CloudError& error)
{
    if (error.domain() == domainFor(path))
        return error;
    return transport(path, CloudError::Code(error.code()), error.localizedDescription());
}

} // namespace server
