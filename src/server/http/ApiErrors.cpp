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

ApiResponse ApiErrors::reply(const CloudError& error)
{
    ApiResponse response;
    response.status = cloud::wire::WireJson::httpStatus(error);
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
