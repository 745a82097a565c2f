/*
 * Turns a failure of a reply request into a text in the interface language. A stored exception is
 * first unwrapped, then its dynamic type picks the network, transport or Gemini wording, and an
 * HTTP failure is split further by status code. Whatever fits none of these gets the generic text,
 * so a caller always has something to show.
 */
#include "app/reply/ReplyErrorTexts.h"

#include "app/gemini/GeminiError.h"
#include "app/gemini/UrlError.h"
#include "app/network/NetworkError.h"

namespace {

// Callers pass only the first sentence, with its own full stop; the line break and the advice to
// retry are added here in step with the language.
QString tryAgainLater(AppLanguage language, const QString& ja, const QString& en, const QString& zh)
{
    return pickText(language, ja + QStringLiteral("\nしばらくしてから再度お試しください。"),
        en + QStringLiteral("\nPlease try again later."), zh + QStringLiteral("\n请稍后重试。"));
}

// The ranges are tested from the top: 503 gives the temporary-trouble text, 403 the authentication
// text, 429 the too-many-requests text, and a code such as 404 ends in the last text, which shows
// the number.
QString httpErrorMessage(int code, AppLanguage language)
{
    if (code >= 500) {
        return tryAgainLater(language, QStringLiteral("サーバーで一時的な問題が発生しています。"),
            QStringLiteral("Server is experiencing temporary issues."), QStringLiteral("服务器遇到临时问题。"));
    }
    if (code == 401 || code == 403) {
        return pickText(language, QStringLiteral("認証エラーが発生しました。\nアプリを再起動してください。"),
            QStringLiteral("Authentication error.\nPlease restart the app."),
            QStringLiteral("认证错误。\n请重启应用。"));
    }
    if (code == 429) {
        return tryAgainLater(language, QStringLiteral("リクエストが多すぎます。"), QStringLiteral("Too many requests."),
            QStringLiteral("请求过多。"));
    }
    const QString n = QString::number(code);
    return pickText(language, QStringLiteral("サーバーエラーが発生しました（コード: %1）").arg(n),
        QStringLiteral("Server error occurred (code: %1)").arg(n), QStringLiteral("服务器错误（代码: %1）").arg(n));
}

QString genericMessage(AppLanguage language)
{
    return tryAgainLater(language, QStringLiteral("エラーが発生しました。"), QStringLiteral("An error occurred."),
        QStringLiteral("发生错误。"));
}

} // namespace

QString urlErrorMessage(const UrlError& error, AppLanguage language)
{
    switch (error.reason()) {
    case UrlError::Reason::notConnectedToInternet:
        return pickText(language,
            QStringLiteral("インターネットに接続されていません。\nWi-Fiまたはモバイルデータ通信を確認してください。"),
            QStringLiteral("Not connected to the internet.\nPlease check your Wi-Fi or mobile data."),
            QStringLiteral("未连接到互联网。\n请检查您的Wi-Fi或移动数据。"));
    case UrlError::Reason::timedOut:
        return tryAgainLater(language, QStringLiteral("接続がタイムアウトしました。"),
            QStringLiteral("Connection timed out."), QStringLiteral("连接超时。"));
    case UrlError::Reason::networkConnectionLost:
        return pickText(language,
            QStringLiteral("ネットワーク接続が切断されました。\n接続を確認して再度お試しください。"),
            QStringLiteral("Network connection lost.\nPlease check your connection and try again."),
            QStringLiteral("网络连接已断开。\n请检查连接后重试。"));
    case UrlError::Reason::cannotConnectToHost:
    case UrlError::Reason::cannotFindHost:
        return tryAgainLater(language, QStringLiteral("サーバーに接続できません。"),
            QStringLiteral("Cannot connect to server."), QStringLiteral("无法连接到服务器。"));
    // Leaves the switch for the general network text below, which also serves as the return for a
    // value without a case.
    case UrlError::Reason::other:
        break;
    }
    return tryAgainLater(language, QStringLiteral("ネットワークエラーが発生しました。"),
        QStringLiteral("A network error occurred."), QStringLiteral("发生网络错误。"));
}

QString geminiErrorMessage(const GeminiError& error, AppLanguage language)
{
    switch (error.kind()) {
    case GeminiError::Kind::httpError:
        return httpErrorMessage(error.statusCode(), language);
    case GeminiError::Kind::apiError:
        // Only the heading is translated; the error's own message follows on the next line as it
        // is.
        return pickText(language, QStringLiteral("AIサービスでエラーが発生しました。\n"),
                   QStringLiteral("AI service error.\n"), QStringLiteral("AI服务错误。\n"))
            + error.message();
    case GeminiError::Kind::invalidResponse:
        return tryAgainLater(language, QStringLiteral("サーバーからの応答が不正です。"),
            QStringLiteral("Invalid response from server."), QStringLiteral("服务器响应无效。"));
    case GeminiError::Kind::parseError:
        break;
    }
    return tryAgainLater(language, QStringLiteral("応答の処理に失敗しました。"),
        QStringLiteral("Failed to process response."), QStringLiteral("处理响应失败。"));
}

QString userFacingMessage(const std::exception& error, AppLanguage language)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so the types
    // are tried in turn and the first match wins. A new type derived from one of these must be
    // tested before its base.
    if (const auto* network = dynamic_cast<const NetworkError*>(&error))
        return network->localizedMessage(language);
    if (const auto* transport = dynamic_cast<const UrlError*>(&error))
        return urlErrorMessage(*transport, language);
    if (const auto* gemini = dynamic_cast<const GeminiError*>(&error))
        return geminiErrorMessage(*gemini, language);
    return genericMessage(language);
}

QString userFacingMessage(const std::exception_ptr& error, AppLanguage language)
{
    // std::rethrow_exception has undefined behaviour on a null pointer, so null has to be answered
    // first.
    if (!error)
        return genericMessage(language);
    try {
        // Rethrowing is how the object behind the pointer is reached. Catching it by reference
        // keeps its dynamic type, which the casts in the other overload depend on.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userFacingMessage(e, language);
    } catch (...) {
        // Reached by a thrown value that does not derive from std::exception, such as an int.
        return genericMessage(language);
    }
}
