/*
 * Builds each kind of service error through a named function that pairs the kind with its Japanese
 * description. Text from the service enters an error only by way of serviceText, which first
 * removes the key and then shortens.
 */
#include "app/gemini/GeminiError.h"

#include <QUrl>

// The kind's position in the enum is also the number given to the base class, so reordering Kind
// would change it.
GeminiError::GeminiError(Kind kind, int statusCode, QString message, QString description)
    : QuiblyError(errorDomain, static_cast<int>(kind), std::move(description))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_message(std::move(message))
{
}

GeminiError GeminiError::httpError(int statusCode)
{
    return GeminiError(Kind::httpError, statusCode, {}, QStringLiteral("HTTPエラー: ") + QString::number(statusCode));
}

GeminiError GeminiError::apiError(const QString& message, const QString& apiKey)
{
    const QString safe = serviceText(message, apiKey);
    return GeminiError(Kind::apiError, 0, safe, QStringLiteral("APIエラー: ") + safe);
}

QString GeminiError::serviceText(const QString& text, const QString& apiKey)
{
    QString safe = text;
    // The key is removed before the text is cut, so no cut can leave a piece of it behind.
    if (!apiKey.isEmpty()) {
        safe.replace(apiKey, redactedKeyMark);
        // The encoded form differs only when the key has characters that need escaping: a/b
        // becomes a%2Fb. Case is ignored because %2f means the same.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(apiKey));
        if (encoded != apiKey)
            safe.replace(encoded, redactedKeyMark, Qt::CaseInsensitive);
    }
    if (safe.size() <= maxServiceTextLength)
        return safe;
    // If the 500th unit is a high surrogate, the cut moves back to 499 units.
    qsizetype length = maxServiceTextLength;
    // Never split a surrogate pair.
    if (safe.at(length - 1).isHighSurrogate())
        --length;
    return safe.left(length) + QStringLiteral("…");
}

GeminiError GeminiError::invalidResponse()
{
    return GeminiError(Kind::invalidResponse, 0, {}, QStringLiteral("無効なレスポンスです"));
}

GeminiError GeminiError::responseTooLarge(qint64 limit)
{
    return GeminiError(
        Kind::invalidResponse, 0, {}, QStringLiteral("レスポンスが大きすぎます（上限 %1 バイト）").arg(limit));
}

GeminiError GeminiError::parseError()
{
    return GeminiError(Kind::parseError, 0, {}, QStringLiteral("レスポンスの解析に失敗しました"));
}
