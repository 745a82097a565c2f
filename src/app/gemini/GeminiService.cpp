#include "app/gemini/GeminiService.h"

#include "app/gemini/GeminiError.h"
#include "app/gemini/GeminiPrompt.h"
#include "app/gemini/RetryPolicy.h"
#include "app/gemini/UrlError.h"
#include "common/AppLog.h"

#include "BuildConfig.h"
#include "common/ErrorText.h"
#include "common/LoopbackHost.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <algorithm>

namespace {

QuiblyError configurationError(GeminiService::ConfigurationError code, const QString& description)
{
    return QuiblyError(GeminiService::configurationErrorDomain, code, description);
}

// The key travels in a header: only visible ASCII may go there, anything else could
// split or corrupt the request.
bool isSendableApiKey(const QString& apiKey)
{
    return std::all_of(
        apiKey.cbegin(), apiKey.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

QCoro::Task<void> realSleep(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

// WORKAROUND: the transfer timeout aborts the reply, which Qt 6.4 reports as
// OperationCanceledError. Nothing else cancels our replies, but check the clock so a real
// cancel stays one; the timeout is a coarse timer and may fire up to 5 % early.
QNetworkReply::NetworkError transportError(
    const QNetworkReply& reply, const QElapsedTimer& clock, std::chrono::milliseconds transferTimeout)
{
    const QNetworkReply::NetworkError code = reply.error();
    if (code == QNetworkReply::OperationCanceledError && clock.elapsed() * 10 >= transferTimeout.count() * 9)
        return QNetworkReply::TimeoutError;
    return code;
}

std::optional<QString> firstCandidateText(const QJsonDocument& document)
{
    const QJsonArray candidates = document.object().value(QLatin1String("candidates")).toArray();
    if (candidates.isEmpty())
        return std::nullopt;
    const QJsonValue content = candidates.first().toObject().value(QLatin1String("content"));
    const QJsonArray parts = content.toObject().value(QLatin1String("parts")).toArray();
    if (parts.isEmpty())
        return std::nullopt;
    const QJsonValue text = parts.first().toObject().value(QLatin1String("text"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

} // namespace

GeminiService::Settings GeminiService::Settings::standard()
{
    Settings settings;
    const QString fromEnvironment = qEnvironmentVariable(baseUrlVariable);
    settings.baseUrl = fromEnvironment.isEmpty() ? QString::fromUtf8(BuildConfig::geminiBaseUrl) : fromEnvironment;
    settings.sleeper = realSleep;
    return settings;
}

GeminiService::GeminiService()
    : GeminiService(Settings::standard())
{
}

GeminiService::GeminiService(Settings settings)
    : m_settings(std::move(settings))
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    if (!m_settings.sleeper)
        m_settings.sleeper = realSleep;
    // A loopback service (tests, a local relay) must not be sent through a proxy from the
    // environment.
    const QUrl base(m_settings.baseUrl);
    if (isLoopbackHost(base.host()))
        m_manager->setProxy(QNetworkProxy::NoProxy);
}

GeminiService::~GeminiService() = default;

void GeminiService::warmUp()
{
    QUrl url;
    try {
        url = endpointUrl(m_settings.baseUrl);
    } catch (const QuiblyError&) {
        return;
    }
    if (url.scheme() != QLatin1String("https")) {
        m_manager->connectToHost(url.host(), quint16(url.port(80)));
        return;
    }
    // The request may speak HTTP/2; a connection opened without offering it would not be the
    // one the request looks for.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setAllowedNextProtocols(
        { QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1 });
    m_manager->connectToHostEncrypted(url.host(), quint16(url.port(443)), configuration);
}

QCoro::Task<QString> GeminiService::generateReply(QString text, QString tone, AppLanguage language, QString userName,
    QString additionalInstructions, std::optional<QString> appName, QString apiKey, RetryCallback onRetry)
{
    const QString prompt = GeminiPrompt::buildPrompt(text, tone, language, userName, additionalInstructions, appName);
    co_return co_await generateWithRetry(prompt, std::move(apiKey), std::move(onRetry));
}

QCoro::Task<QString> GeminiService::generateWithRetry(QString prompt, QString apiKey, RetryCallback onRetry)
{
    int retryCount = 0;
    double waitSeconds = 1.0;
    std::optional<QString> reply;
    std::exception_ptr failure;
    try {
        reply = co_await sendRequest(prompt, apiKey);
    } catch (...) {
        failure = std::current_exception();
    }
    while (!reply) {
        if (!isRetryableError(failure)) {
            appLog(QStringLiteral("❌ リトライ不可能なエラー: ") + ErrorText::localizedDescription(failure));
            std::rethrow_exception(failure);
        }
        if (retryCount == maxRetries) {
            appLog(QStringLiteral("❌ 最大リトライ回数に達しました"));
            std::rethrow_exception(failure);
        }
        if (onRetry)
            onRetry(retryCount + 1, maxRetries);
        appLog(QStringLiteral("⚠️ リトライ %1/%2: %3秒後に再試行")
                   .arg(retryCount + 1)
                   .arg(maxRetries)
                   .arg(QString::number(waitSeconds, 'f', 1)));
        appLog(QStringLiteral("  エラー: ") + ErrorText::localizedDescription(failure));
        co_await m_settings.sleeper(std::chrono::milliseconds(static_cast<qint64>(waitSeconds * 1000)));
        try {
            reply = co_await sendRequest(prompt, apiKey);
        } catch (...) {
            failure = std::current_exception();
        }
        waitSeconds = std::min(waitSeconds * 2, 8.0);
        ++retryCount;
    }
    co_return *reply;
}

QCoro::Task<QString> GeminiService::sendRequest(QString prompt, QString apiKey)
{
    const QUrl url = endpointUrl(m_settings.baseUrl);
    if (!isSendableApiKey(apiKey))
        throw configurationError(invalidApiKey, QStringLiteral("The API key contains characters that cannot be sent."));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(apiKeyHeader, apiKey.toLatin1());
    request.setTransferTimeout(static_cast<int>(m_settings.transferTimeout.count()));
    // The key rides in a header, so a redirect must never take it to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_manager->post(request, buildRequestBody(prompt)), [](QNetworkReply* r) { r->deleteLater(); });
    // Qt keeps the whole body in memory: stop a reply that grows past the limit instead of
    // letting a misbehaving server fill the memory (and then the clipboard).
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* watched = reply.get();
    auto stopWhenTooLarge = [watched, tooLarge](qint64 size) {
        if (size > maxResponseBytes && !*tooLarge) {
            *tooLarge = true;
            watched->abort();
        }
    };
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [watched, stopWhenTooLarge] {
        stopWhenTooLarge(watched->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(watched, &QNetworkReply::downloadProgress, watched,
        [stopWhenTooLarge](qint64 received, qint64) { stopWhenTooLarge(received); });
    co_await watched;
    if (*tooLarge)
        throw GeminiError::responseTooLarge(maxResponseBytes);

    // Qt flags 4xx/5xx replies as errors too: an HTTP status means the service answered,
    // unless the transfer broke off afterwards (network-layer codes are below 100), in
    // which case the body is incomplete and the failure is the transport's.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportFailed = error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
    if (transportFailed || (!status.isValid() && error != QNetworkReply::NoError))
        throw UrlError(transportError(*reply, clock, m_settings.transferTimeout));
    co_return parseResponse(
        reply->readAll(), status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt, apiKey);
}

QUrl GeminiService::endpointUrl(const QString& baseUrl)
{
    QUrl url(baseUrl, QUrl::StrictMode);
    if (!isSecureOrLoopback(url)) {
        const QString shown = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
        throw configurationError(insecureBaseUrl,
            QStringLiteral("The Gemini service address must be an https URL (http only for a "
                           "loopback host): \"%1\"")
                .arg(shown.isEmpty() ? baseUrl.left(200) : shown));
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(endpointPath));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QByteArray GeminiService::buildRequestBody(const QString& prompt)
{
    const QJsonObject part { { QStringLiteral("text"), prompt } };
    const QJsonObject content { { QStringLiteral("parts"), QJsonArray { part } } };
    const QJsonObject generationConfig { { QStringLiteral("temperature"), 0.7 },
        { QStringLiteral("maxOutputTokens"), 1024 } };
    const QJsonObject body { { QStringLiteral("contents"), QJsonArray { content } },
        { QStringLiteral("generationConfig"), generationConfig } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString GeminiService::parseResponse(const QByteArray& body, std::optional<int> statusCode, const QString& apiKey)
{
    if (!statusCode)
        throw GeminiError::invalidResponse();
    if (*statusCode != 200)
        throw parseAPIErrorMessage(body, *statusCode, apiKey);
    QJsonParseError jsonError {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &jsonError);
    if (jsonError.error != QJsonParseError::NoError || !document.isObject())
        throw GeminiError::parseError();
    const std::optional<QString> text = firstCandidateText(document);
    // A blank reply would reach the user's clipboard as a "success"; treat it as unreadable.
    const QString reply = text ? text->trimmed() : QString();
    if (reply.isEmpty())
        throw GeminiError::parseError();
    // The key never goes into the prompt, so a reply that holds it can only be an echo of
    // the request; it must not reach the clipboard or the notification.
    if (!apiKey.isEmpty() && reply.contains(apiKey))
        return QString(reply).replace(apiKey, GeminiError::redactedKeyMark);
    return reply;
}

GeminiError GeminiService::parseAPIErrorMessage(const QByteArray& body, int statusCode, const QString& apiKey)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QLatin1String("error"));
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (error.isObject() && message.isString())
        return GeminiError::apiError(message.toString(), apiKey);
    return GeminiError::httpError(statusCode);
}
