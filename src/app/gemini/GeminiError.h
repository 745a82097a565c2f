#pragma once

#include "common/QuiblyError.h"

// A failure reported by the Gemini service itself (an error status, its own error
// message, or a reply we cannot read). The description is Japanese in every interface
// language; what users see comes from geminiErrorMessage (ErrorTexts.h).
class GeminiError final : public QuiblyError {
public:
    enum class Kind { httpError, apiError, invalidResponse, parseError };

    static inline const QString errorDomain = QStringLiteral("GeminiError");

    // The longest service text an error keeps; the rest is cut off.
    static constexpr qsizetype maxServiceTextLength = 500;
    // What replaces the API key wherever the service's text repeats it.
    static inline const QString redactedKeyMark = QStringLiteral("[API key removed]");

    static GeminiError httpError(int statusCode);
    // `message` is the service's own text: every occurrence of `apiKey` (the key the request
    // was sent with) is replaced by redactedKeyMark, then it is cut to maxServiceTextLength.
    static GeminiError apiError(const QString& message, const QString& apiKey = QString());
    static GeminiError invalidResponse();
    // An invalidResponse whose body passed `limit` bytes and was not read to its end.
    static GeminiError responseTooLarge(qint64 limit);
    static GeminiError parseError();

    Kind kind() const { return m_kind; }
    // The HTTP status of httpError; 0 for the other kinds.
    int statusCode() const { return m_statusCode; }
    // The service's own message of apiError; empty for the other kinds.
    const QString& message() const { return m_message; }

    QString errorDescription() const { return localizedDescription(); }

    // A text that came from the service, made safe to log, record or show: without the key
    // (also in its percent-encoded form) and at most maxServiceTextLength characters plus "…".
    static QString serviceText(const QString& text, const QString& apiKey);

private:
    GeminiError(Kind kind, int statusCode, QString message, QString description);

    Kind m_kind;
    int m_statusCode;
    QString m_message;
};
