/*
 * Turns a QNetworkReply error code into an error object with a reason and a fixed English text.
 * reasonOf holds the only mapping from codes to reasons; describe uses it during construction and
 * reason() asks it again later, so the text and the retry decision agree on the class of failure.
 */
#include "app/gemini/UrlError.h"

namespace {

QString describe(QNetworkReply::NetworkError code)
{
    switch (UrlError::reasonOf(code)) {
    case UrlError::Reason::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case UrlError::Reason::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case UrlError::Reason::timedOut:
        return QStringLiteral("The request timed out.");
    case UrlError::Reason::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case UrlError::Reason::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case UrlError::Reason::other:
        break;
    }
    // These codes share Reason::other, so isRetryableError treats them as final; they are told
    // apart here only for a clearer text.
    if (code == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The request was cancelled.");
    if (code == QNetworkReply::SslHandshakeFailedError)
        return QStringLiteral("A secure connection to the server could not be made.");
    return QStringLiteral("A network error occurred (QNetworkReply error %1).").arg(static_cast<int>(code));
}

} // namespace

// describe runs before m_networkError is set, so it gets the parameter and relies only on the
// static reasonOf.
UrlError::UrlError(QNetworkReply::NetworkError code)
    : QuiblyError(errorDomain, static_cast<int>(code), describe(code))
    , m_networkError(code)
{
}

UrlError::Reason UrlError::reasonOf(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    // WORKAROUND: Qt 6.4 reports a connect that fails with "network unreachable", "host
    // unreachable" or "network down" (QAbstractSocket::NetworkError) as UnknownNetworkError:
    // the machine has no usable path, which is what being offline means here.
    case QNetworkReply::UnknownNetworkError:
        return Reason::notConnectedToInternet;
    case QNetworkReply::RemoteHostClosedError:
        return Reason::networkConnectionLost;
    case QNetworkReply::TimeoutError:
        return Reason::timedOut;
    case QNetworkReply::ConnectionRefusedError:
        return Reason::cannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return Reason::cannotFindHost;
    // A code not listed above is final for the retry policy, for example SslHandshakeFailedError.
    default:
        return Reason::other;
    }
}
