/*
 * Checks, with fixed tables, how caught exceptions become user texts in three languages and
 * whether they count as worth retrying. A row stores a callable that throws; caught() runs it and
 * hands back a std::exception_ptr, which then goes to userFacingMessage,
 * ErrorText::localizedDescription or isRetryableError. Throwing for real lets the rows include
 * values that are no std::exception. The interface language is shared process state, so the text
 * tests use a fixture that puts Japanese back.
 */
#include "common/ErrorText.h"
#include "app/gemini/GeminiError.h"
#include "app/gemini/RetryPolicy.h"
#include "app/gemini/UrlError.h"
#include "app/network/NetworkError.h"
#include "app/reply/ReplyErrorTexts.h"
#include "common/LocalizationService.h"

#include <QJsonParseError>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Decodes the literal as UTF-8, which the Japanese and Chinese texts need; read as Latin-1, each
// byte would become a character of its own.
QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// One error with the exact text expected for it in Japanese, English and Chinese. The error is
// held as a callable and not as a value, because the rows mix unrelated types, down to a thrown
// int.
struct TextCase {
    const char* name;
    std::function<void()> raise; // throws the error under test
    const char* ja;
    const char* en;
    const char* zh;
};

// Gives the exception raise() throws as an exception_ptr that outlives the handler, or null if it
// returns normally. The catch-all is needed for the rows that throw an int, which a handler for
// std::exception would let through.
std::exception_ptr caught(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Captures the error by value, so the callable can be stored in a table and run after the argument
// is gone. E is deduced from the argument and the throw has that type, so a UrlError arrives as
// UrlError and not as one of its bases.
template <typename E> std::function<void()> thrower(E error)
{
    return [error] { throw error; };
}

// Texts shared by several rows, named by message and language. Errors that use the same constants
// must look alike to the user, such as a refused connection and an unknown host, which both give
// the kCannot texts.
const char* const kServerJa = "サーバーで一時的な問題が発生しています。\nしばらくしてから再度お試しください。";
const char* const kServerEn = "Server is experiencing temporary issues.\nPlease try again later.";
const char* const kServerZh = "服务器遇到临时问题。\n请稍后重试。";
const char* const kNoNetJa = "インターネットに接続されていません。\nWi-Fiまたはモバイルデータ通信を確認してください。";
const char* const kNoNetEn = "Not connected to the internet.\nPlease check your Wi-Fi or mobile data.";
const char* const kNoNetZh = "未连接到互联网。\n请检查您的Wi-Fi或移动数据。";
const char* const kTimeoutJa = "接続がタイムアウトしました。\nしばらくしてから再度お試しください。";
const char* const kTimeoutEn = "Connection timed out.\nPlease try again later.";
const char* const kTimeoutZh = "连接超时。\n请稍后重试。";
const char* const kCannotJa = "サーバーに接続できません。\nしばらくしてから再度お試しください。";
const char* const kCannotEn = "Cannot connect to server.\nPlease try again later.";
const char* const kCannotZh = "无法连接到服务器。\n请稍后重试。";
const char* const kNetJa = "ネットワークエラーが発生しました。\nしばらくしてから再度お試しください。";
const char* const kNetEn = "A network error occurred.\nPlease try again later.";
const char* const kNetZh = "发生网络错误。\n请稍后重试。";
const char* const kGenericJa = "エラーが発生しました。\nしばらくしてから再度お試しください。";
const char* const kGenericEn = "An error occurred.\nPlease try again later.";
const char* const kGenericZh = "发生错误。\n请稍后重试。";

// Similar codes do not always share a text. A NetworkError with 503 shows the number in brackets,
// while a GeminiError with 503 gets the server text without it. For GeminiError, 401 and 403 share
// a text, 429 has its own, 404 and 499 show their code, and 500, 503 and even 600 get the server
// text. An API error appends the service's message with its line break and indentation intact.
// Types outside the three families end at the generic text.
const TextCase kCases[] = {
    // NetworkError
    { "network server 503", thrower(NetworkError::serverError(503)),
        "サーバーで一時的な問題が発生しています（503）。\nしばらくしてから再度お試しください。",
        "Server is experiencing temporary issues (503).\nPlease try again later.",
        "服务器遇到临时问题（503）。\n请稍后重试。" },
    { "network client 404", thrower(NetworkError::clientError(404)), "リクエストにエラーがあります（404）。",
        "Request error (404).", "请求错误（404）。" },
    { "network no connection", thrower(NetworkError::noConnection()), kNoNetJa, kNoNetEn, kNoNetZh },
    { "network timeout", thrower(NetworkError::timeout()), kTimeoutJa, kTimeoutEn, kTimeoutZh },
    { "network invalid response", thrower(NetworkError::invalidResponse()), "サーバーからの応答が不正です。",
        "Invalid response from server.", "服务器响应无效。" },
    { "network unknown", thrower(NetworkError::unknown()), "不明なエラーが発生しました。", "An unknown error occurred.",
        "发生未知错误。" },
    // transport failures
    { "offline", thrower(UrlError(QNetworkReply::NetworkSessionFailedError)), kNoNetJa, kNoNetEn, kNoNetZh },
    { "network or host unreachable", thrower(UrlError(QNetworkReply::UnknownNetworkError)), kNoNetJa, kNoNetEn,
        kNoNetZh },
    { "timed out", thrower(UrlError(QNetworkReply::TimeoutError)), kTimeoutJa, kTimeoutEn, kTimeoutZh },
    { "connection lost", thrower(UrlError(QNetworkReply::RemoteHostClosedError)),
        "ネットワーク接続が切断されました。\n接続を確認して再度お試しください。",
        "Network connection lost.\nPlease check your connection and try again.",
        "网络连接已断开。\n请检查连接后重试。" },
    { "refused", thrower(UrlError(QNetworkReply::ConnectionRefusedError)), kCannotJa, kCannotEn, kCannotZh },
    { "host not found", thrower(UrlError(QNetworkReply::HostNotFoundError)), kCannotJa, kCannotEn, kCannotZh },
    { "TLS failure", thrower(UrlError(QNetworkReply::SslHandshakeFailedError)), kNetJa, kNetEn, kNetZh },
    { "cancelled transfer", thrower(UrlError(QNetworkReply::OperationCanceledError)), kNetJa, kNetEn, kNetZh },
    // GeminiError
    { "http 503", thrower(GeminiError::httpError(503)), kServerJa, kServerEn, kServerZh },
    { "http 500", thrower(GeminiError::httpError(500)), kServerJa, kServerEn, kServerZh },
    { "http 600", thrower(GeminiError::httpError(600)), kServerJa, kServerEn, kServerZh },
    { "http 401", thrower(GeminiError::httpError(401)), "認証エラーが発生しました。\nアプリを再起動してください。",
        "Authentication error.\nPlease restart the app.", "认证错误。\n请重启应用。" },
    { "http 403", thrower(GeminiError::httpError(403)), "認証エラーが発生しました。\nアプリを再起動してください。",
        "Authentication error.\nPlease restart the app.", "认证错误。\n请重启应用。" },
    { "http 429", thrower(GeminiError::httpError(429)),
        "リクエストが多すぎます。\nしばらくしてから再度お試しください。", "Too many requests.\nPlease try again later.",
        "请求过多。\n请稍后重试。" },
    { "http 404", thrower(GeminiError::httpError(404)), "サーバーエラーが発生しました（コード: 404）",
        "Server error occurred (code: 404)", "服务器错误（代码: 404）" },
    { "http 499", thrower(GeminiError::httpError(499)), "サーバーエラーが発生しました（コード: 499）",
        "Server error occurred (code: 499)", "服务器错误（代码: 499）" },
    { "api error", thrower(GeminiError::apiError(s("Quota exceeded\n  (per minute)"))),
        "AIサービスでエラーが発生しました。\nQuota exceeded\n  (per minute)",
        "AI service error.\nQuota exceeded\n  (per minute)", "AI服务错误。\nQuota exceeded\n  (per minute)" },
    { "invalid response", thrower(GeminiError::invalidResponse()),
        "サーバーからの応答が不正です。\nしばらくしてから再度お試しください。",
        "Invalid response from server.\nPlease try again later.", "服务器响应无效。\n请稍后重试。" },
    { "parse error", thrower(GeminiError::parseError()),
        "応答の処理に失敗しました。\nしばらくしてから再度お試しください。",
        "Failed to process response.\nPlease try again later.", "处理响应失败。\n请稍后重试。" },
    // anything else
    { "other QuiblyError", thrower(QuiblyError(QStringLiteral("GeminiService"), 1, QStringLiteral("config"))),
        kGenericJa, kGenericEn, kGenericZh },
    { "std::runtime_error", thrower(std::runtime_error("json")), kGenericJa, kGenericEn, kGenericZh },
    { "not a std::exception", [] { throw 42; }, kGenericJa, kGenericEn, kGenericZh },
};

// Puts the process-wide language back after each test, because LocalizationService::shared()
// outlives the fixture and a test that leaves English set would affect later ones in the same run.
// TearDown also runs after a failed assertion.
class ErrorTextTest : public ::testing::Test {
protected:
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
};

} // namespace

TEST_F(ErrorTextTest, UserFacingMessageTable)
{
    for (const TextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr error = caught(c.raise);
        EXPECT_EQ(userFacingMessage(error, AppLanguage::japanese), s(c.ja));
        EXPECT_EQ(userFacingMessage(error, AppLanguage::english), s(c.en));
        EXPECT_EQ(userFacingMessage(error, AppLanguage::chinese), s(c.zh));
    }
}

TEST_F(ErrorTextTest, DirectTextFunctionsMatchTheDispatcher)
{
    const GeminiError gemini = GeminiError::httpError(503);
    const UrlError transport(QNetworkReply::HostNotFoundError);
    // Passes the error objects themselves and not an exception_ptr, so the overload for a direct
    // error has to choose the same text as the function written for that type.
    for (AppLanguage language : allCases<AppLanguage>()) {
        EXPECT_EQ(geminiErrorMessage(gemini, language), userFacingMessage(gemini, language));
        EXPECT_EQ(urlErrorMessage(transport, language), userFacingMessage(transport, language));
    }
    EXPECT_EQ(NetworkError::serverError(502).localizedMessage(AppLanguage::english),
        s("Server is experiencing temporary issues (502).\nPlease try again later."));
}

TEST_F(ErrorTextTest, DescriptionsAreTheErrorsOwn)
{
    // A NetworkError describes itself in Japanese, whatever the interface language.
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    EXPECT_EQ(ErrorText::localizedDescription(caught(thrower(NetworkError::timeout()))), s(kTimeoutJa));
    EXPECT_EQ(ErrorText::localizedDescription(caught(thrower(GeminiError::httpError(418)))), s("HTTPエラー: 418"));
    // For a std::exception the description is its what() text; a thrown int offers no text, so a
    // fixed English phrase takes its place.
    EXPECT_EQ(ErrorText::localizedDescription(caught(thrower(std::runtime_error("plain")))), s("plain"));
    EXPECT_EQ(ErrorText::localizedDescription(caught([] { throw 1; })), s("unknown error"));
    // A UrlError describes itself in English, and its code is the number of the QNetworkReply
    // error it was built from, so the cause can be recovered from domain and code.
    EXPECT_EQ(UrlError(QNetworkReply::TimeoutError).localizedDescription(), s("The request timed out."));
    EXPECT_EQ(UrlError(QNetworkReply::TimeoutError).domain(), UrlError::errorDomain);
    EXPECT_EQ(UrlError(QNetworkReply::TimeoutError).code(), static_cast<int>(QNetworkReply::TimeoutError));
}

TEST(RetryPolicy, ClassificationTable)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        bool retryable;
    };
    // For HTTP codes the retry range is 500 to 599: 499 and 600 lie on either side of it and give
    // false, although 600 shows the user the server text. 429 and an API error are final as well.
    // In the transport group a cancelled transfer, a TLS failure and a refusing proxy are final.
    // The domain counts and not just the class: a plain QuiblyError in UrlError::errorDomain with
    // 99, Qt's value for UnknownNetworkError, is retryable, while one from the Auth domain is not.
    const Case cases[] = {
        { "network server", thrower(NetworkError::serverError(500)), true },
        { "network no connection", thrower(NetworkError::noConnection()), true },
        { "network timeout", thrower(NetworkError::timeout()), true },
        { "network unknown", thrower(NetworkError::unknown()), true },
        { "network client", thrower(NetworkError::clientError(400)), false },
        { "network invalid response", thrower(NetworkError::invalidResponse()), false },
        { "offline", thrower(UrlError(QNetworkReply::NetworkSessionFailedError)), true },
        { "temporary network failure", thrower(UrlError(QNetworkReply::TemporaryNetworkFailureError)), true },
        { "network or host unreachable", thrower(UrlError(QNetworkReply::UnknownNetworkError)), true },
        { "connection lost", thrower(UrlError(QNetworkReply::RemoteHostClosedError)), true },
        { "timed out", thrower(UrlError(QNetworkReply::TimeoutError)), true },
        { "refused", thrower(UrlError(QNetworkReply::ConnectionRefusedError)), true },
        { "host not found", thrower(UrlError(QNetworkReply::HostNotFoundError)), true },
        { "cancelled", thrower(UrlError(QNetworkReply::OperationCanceledError)), false },
        { "TLS failure", thrower(UrlError(QNetworkReply::SslHandshakeFailedError)), false },
        { "proxy refused", thrower(UrlError(QNetworkReply::ProxyConnectionRefusedError)), false },
        { "http 500", thrower(GeminiError::httpError(500)), true },
        { "http 503", thrower(GeminiError::httpError(503)), true },
        { "http 599", thrower(GeminiError::httpError(599)), true },
        { "http 600", thrower(GeminiError::httpError(600)), false },
        { "http 499", thrower(GeminiError::httpError(499)), false },
        { "http 429", thrower(GeminiError::httpError(429)), false },
        { "http 401", thrower(GeminiError::httpError(401)), false },
        { "api error", thrower(GeminiError::apiError(QStringLiteral("Overloaded"))), false },
        { "invalid response", thrower(GeminiError::invalidResponse()), false },
        { "parse error", thrower(GeminiError::parseError()), false },
        { "other error in the transport domain", thrower(QuiblyError(UrlError::errorDomain, 99, QStringLiteral("x"))),
            true },
        { "other QuiblyError", thrower(QuiblyError(QStringLiteral("Auth"), 17020, QStringLiteral("x"))), false },
        { "std::runtime_error", thrower(std::runtime_error("x")), false },
        { "not a std::exception", [] { throw 42; }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRetryableError(caught(c.raise)), c.retryable) << c.name;
    // A null pointer holds no exception to rethrow, so it has to be answered before any rethrow;
    // the answer is false.
    EXPECT_FALSE(isRetryableError(std::exception_ptr()));
    EXPECT_TRUE(isRetryableError(GeminiError::httpError(502))); // the std::exception& overload
}
