#pragma once

#include "common/QuiblyError.h"

#include <QNetworkReply>

// A transport failure of one HTTP exchange: no HTTP response came back (no route, refused,
// host unknown, timed out, connection dropped, TLS failure...). The code is the
// QNetworkReply error; the description is our own text, never QNetworkReply::errorString(),
// which may quote the request URL.
class UrlError final : public QuiblyError {
public:
    static inline const QString errorDomain = QStringLiteral("QNetworkReply");

    // The kinds the retry policy and the error texts tell apart. Qt reports a failed DNS
    // lookup as HostNotFoundError, so it arrives as cannotFindHost; no route to the network
    // or host arrives as UnknownNetworkError and counts as notConnectedToInternet.
    enum class Reason {
        notConnectedToInternet,
        networkConnectionLost,
        timedOut,
        cannotConnectToHost,
        cannotFindHost,
        other
    };

    explicit UrlError(QNetworkReply::NetworkError code);

    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    Reason reason() const { return reasonOf(m_networkError); }

    static Reason reasonOf(QNetworkReply::NetworkError code);

private:
    QNetworkReply::NetworkError m_networkError;
};
