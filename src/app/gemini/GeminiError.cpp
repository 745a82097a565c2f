#include "app/gemini/GeminiError.h"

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

GeminiError GeminiError::apiError(const QString& message)
{
    return GeminiError(Kind::apiError, 0, message, QStringLiteral("APIエラー: ") + message);
}

GeminiError GeminiError::invalidResponse()
{
    return GeminiError(Kind::invalidResponse, 0, {}, QStringLiteral("無効なレスポンスです"));
}

GeminiError GeminiError::parseError()
{
    return GeminiError(Kind::parseError, 0, {}, QStringLiteral("レスポンスの解析に失敗しました"));
}
