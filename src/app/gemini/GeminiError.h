#pragma once

#include "common/QuiblyError.h"

// A failure reported by the Gemini service itself (an error status, its own error
// message, or a reply we cannot read). The description is Japanese in every interface
// language; what users see comes from geminiErrorMessage (ErrorTexts.h).
class GeminiError final : public QuiblyError {
public:
    enum class Kind { httpError, apiError, invalidResponse, parseError };

    static inline const QString errorDomain = QStringLiteral("GeminiError");

    static GeminiError httpError(int statusCode);
    static GeminiError apiError(const QString& message);
    static GeminiError invalidResponse();
    static GeminiError parseError();

    Kind kind() const { return m_kind; }
    // The HTTP status of httpError; 0 for the other kinds.
    int statusCode() const { return m_statusCode; }
    // The service's own message of apiError; empty for the other kinds.
    const QString& message() const { return m_message; }

    QString errorDescription() const { return localizedDescription(); }

private:
    GeminiError(Kind kind, int statusCode, QString message, QString description);

    Kind m_kind;
    int m_statusCode;
    QString m_message;
};
