/*
 * Gives failures of the database, auth, file-store and function services one error type, told
 * apart by domain. The four factories each fix the domain, so callers choose just a code and a
 * text; on top of QuiblyError's data, the type carries the details value that a function failure
 * may bring.
 */
#include "cloud/CloudError.h"

#include <QStringList>

namespace cloud {

const QString CloudError::databaseDomain = QStringLiteral("QuiblyDatabaseErrorDomain");
const QString CloudError::authDomain = QStringLiteral("QuiblyAuthErrorDomain");
const QString CloudError::storageDomain = QStringLiteral("QuiblyStorageErrorDomain");
const QString CloudError::functionsDomain = QStringLiteral("QuiblyFunctionsErrorDomain");
const QString CloudError::failureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString CloudError::untrustedCertificateReason = QStringLiteral("untrustedCertificate");

CloudError::CloudError(QString domain, int code, QString description, QMap<QString, QString> userInfo, Value details)
    : QuiblyError(std::move(domain), code, std::move(description), std::move(userInfo))
    , m_details(std::move(details))
{
}

CloudError CloudError::database(Code code, QString description)
{
    return CloudError(databaseDomain, code, std::move(description));
}

CloudError CloudError::auth(AuthCode code, QString description, QString failureReason)
{
    // An empty reason adds no entry, so a reader can take the key's presence as a given reason.
    QMap<QString, QString> info;
    if (!failureReason.isEmpty())
        info.insert(failureReasonKey, failureReason);
    return CloudError(authDomain, code, std::move(description), info);
}

CloudError CloudError::storage(Code code, QString description)
{
    return CloudError(storageDomain, code, std::move(description));
}

CloudError CloudError::functions(Code code, QString description, Value details)
{
    return CloudError(functionsDomain, code, std::move(description), {}, std::move(details));
}

QString CloudError::description() const
{
    QStringList info;
    for (auto it = userInfo().cbegin(); it != userInfo().cend(); ++it)
        info << QStringLiteral("%1=%2").arg(it.key(), it.value());
    // The last arg() call fills %3 and %4 in one pass, so a "%4" inside the description text stays
    // as it is.
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\" UserInfo={%4}")
        .arg(domain())
        .arg(code())
        .arg(localizedDescription(), info.join(QStringLiteral(", ")));
}

bool CloudError::isTransient() const
{
    // The domain is not looked at. AuthCode values begin at 17005 and match no case here, so they
    // count as lasting, networkError (17020) included.
    switch (code()) {
    case unavailable:
    case deadlineExceeded:
    case aborted:
    case unknown:
        return true;
    default:
        return false;
    }
}

} // namespace cloud
