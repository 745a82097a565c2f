/*
 * Builds the user-facing texts of a network-layer failure in Japanese, English or Chinese. The
 * constructor renders the Japanese text for the base class, and localizedMessage renders again
 * from the stored kind and status code, so one error can be shown in another language later.
 */
#include "app/network/NetworkError.h"

namespace {

QString messageFor(NetworkError::Kind kind, int statusCode, AppLanguage language)
{
    // Only serverError and clientError show this number, so the 0 of the other kinds never reaches
    // a text; serverError(503) puts "(503)" into the message.
    const QString code = QString::number(statusCode);
    switch (kind) {
    case NetworkError::Kind::serverError:
        return pickText(language,
            QStringLiteral("サーバーで一時的な問題が発生しています（%1）。\nしばらくしてから再度お試しください。")
                .arg(code),
            QStringLiteral("Server is experiencing temporary issues (%1).\nPlease try again later.").arg(code),
            QStringLiteral("服务器遇到临时问题（%1）。\n请稍后重试。").arg(code));
    case NetworkError::Kind::clientError:
        return pickText(language, QStringLiteral("リクエストにエラーがあります（%1）。").arg(code),
            QStringLiteral("Request error (%1).").arg(code), QStringLiteral("请求错误（%1）。").arg(code));
    case NetworkError::Kind::noConnection:
        return pickText(language,
            QStringLiteral("インターネットに接続されていません。\nWi-Fiまたはモバイルデータ通信を確認してください。"),
            QStringLiteral("Not connected to the internet.\nPlease check your Wi-Fi or mobile data."),
            QStringLiteral("未连接到互联网。\n请检查您的Wi-Fi或移动数据。"));
    case NetworkError::Kind::timeout:
        return pickText(language, QStringLiteral("接続がタイムアウトしました。\nしばらくしてから再度お試しください。"),
            QStringLiteral("Connection timed out.\nPlease try again later."),
            QStringLiteral("连接超时。\n请稍后重试。"));
    case NetworkError::Kind::invalidResponse:
        return pickText(language, QStringLiteral("サーバーからの応答が不正です。"),
            QStringLiteral("Invalid response from server."), QStringLiteral("服务器响应无效。"));
    // Leaves the switch for the last return, which also gives a text to a value outside the enum.
    case NetworkError::Kind::unknown:
        break;
    }
    return pickText(language, QStringLiteral("不明なエラーが発生しました。"),
        QStringLiteral("An unknown error occurred."), QStringLiteral("发生未知错误。"));
}

} // namespace

// The position in Kind becomes the error code, serverError 0 up to unknown 5, so reordering the
// enumerators changes the codes.
NetworkError::NetworkError(Kind kind, int statusCode)
    : QuiblyError(errorDomain, static_cast<int>(kind), messageFor(kind, statusCode, AppLanguage::japanese))
    , m_kind(kind)
    , m_statusCode(statusCode)
{
}

QString NetworkError::localizedMessage(AppLanguage language) const
{
    return messageFor(m_kind, m_statusCode, language);
}
