#pragma once

#include "common/AppLanguage.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class GeminiError;
class QNetworkAccessManager;

// Turns one captured message into one reply from Gemini's generateContent service:
// composes the prompt in the interface language (GeminiPrompt), sends it, retries failures
// that look temporary and returns the reply text, or throws (GeminiError, UrlError,
// QuiblyError).
//
// Runs on the main thread: the transfer and the waits between attempts suspend the
// coroutine without blocking the event loop. It keeps nothing between requests, so
// overlapping requests are independent. The object must outlive the requests it runs.
class GeminiService final {
public:
    static constexpr int maxRetries = 3;
    // A reply body larger than this is not read on: the request fails (responseTooLarge).
    static constexpr qint64 maxResponseBytes = 1024 * 1024;
    static constexpr const char* endpointPath = "/v1beta/models/gemini-2.0-flash:generateContent";
    static constexpr const char* apiKeyHeader = "x-goog-api-key";
    static constexpr const char* baseUrlVariable = "QUIBLY_GEMINI_BASE_URL";
    static inline const QString configurationErrorDomain = QStringLiteral("GeminiService");
    enum ConfigurationError { insecureBaseUrl = 1, invalidApiKey = 2 };

    // Called before each retry with the retry about to be made (1..3) and maxRetries.
    using RetryCallback = std::function<void(int retry, int maximum)>;
    // Waits between attempts; tests install one that returns at once and records the waits.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    struct Settings {
        // Scheme and host (optionally a path prefix) the fixed endpoint path is appended to.
        QString baseUrl;
        // A request that transfers nothing for this long fails as timed out.
        std::chrono::milliseconds transferTimeout { std::chrono::seconds(30) };
        Sleeper sleeper;

        // The build's address, or QUIBLY_GEMINI_BASE_URL when set; 30 s; a real timer.
        static Settings standard();
    };

    GeminiService();
    explicit GeminiService(Settings settings);
    ~GeminiService();
    GeminiService(const GeminiService&) = delete;
    GeminiService& operator=(const GeminiService&) = delete;

    // The whole request: prompt in `language`, then generateWithRetry. `tone` is a reply
    // tone raw value (never "askEachTime"); `userName` and `additionalInstructions` may be
    // empty. Throws the error of the last attempt.
    QCoro::Task<QString> generateReply(QString text, QString tone, AppLanguage language, QString userName,
        QString additionalInstructions, std::optional<QString> appName, QString apiKey, RetryCallback onRetry = {});

    // Up to maxRetries more attempts after the first, waiting 1, 2 and 4 s, for the
    // failures isRetryableError accepts; throws the last error.
    QCoro::Task<QString> generateWithRetry(QString prompt, QString apiKey, RetryCallback onRetry = {});

    // Exactly one request. Throws before sending when the base URL is not https (loopback
    // hosts may use http) or the key cannot go into a header.
    QCoro::Task<QString> sendRequest(QString prompt, QString apiKey);

    // Opens the connection to the service (TCP and TLS) ahead of a request that is about to come,
    // so that the request goes out on a ready connection; does nothing for an address the request
    // would refuse.
    void warmUp();

    // The endpoint for a base URL, or a QuiblyError (configurationErrorDomain) that names
    // the refused address.
    static QUrl endpointUrl(const QString& baseUrl);

    static QByteArray buildRequestBody(const QString& prompt);
    // `statusCode` is absent when the reply was not an HTTP response (invalidResponse).
    // Status 200 gives the trimmed text of the first candidate's first part; a missing or
    // blank text is parseError. Any other status gives parseAPIErrorMessage. `apiKey` is
    // the key the request was sent with: the service's texts come back without it.
    static QString parseResponse(
        const QByteArray& body, std::optional<int> statusCode, const QString& apiKey = QString());
    static GeminiError parseAPIErrorMessage(const QByteArray& body, int statusCode, const QString& apiKey = QString());

private:
    Settings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
