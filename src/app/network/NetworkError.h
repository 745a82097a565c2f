#pragma once

#include "common/AppLanguage.h"
#include "common/QuiblyError.h"

// Failures of the network layer as the reply road classifies them. Nothing in Quibly
// throws it today; the retry policy and the error texts still recognise it.
class NetworkError final : public QuiblyError {
public:
    enum class Kind { serverError, clientError, noConnection, timeout, invalidResponse, unknown };

    static inline const QString errorDomain = QStringLiteral("NetworkError");

    static NetworkError serverError(int statusCode) { return NetworkError(Kind::serverError, statusCode); }
    static NetworkError clientError(int statusCode) { return NetworkError(Kind::clientError, statusCode); }
    static NetworkError noConnection() { return NetworkError(Kind::noConnection); }
    static NetworkError timeout() { return NetworkError(Kind::timeout); }
    static NetworkError invalidResponse() { return NetworkError(Kind::invalidResponse); }
    static NetworkError unknown() { return NetworkError(Kind::unknown); }

    Kind kind() const { return m_kind; }
    // The status code of serverError and clientError; 0 for the other kinds.
    int statusCode() const { return m_statusCode; }

    // The message shown to users. The error's own description is the Japanese one.
    QString localizedMessage(AppLanguage language) const;

private:
    explicit NetworkError(Kind kind, int statusCode = 0);

    Kind m_kind;
    int m_statusCode;
};
