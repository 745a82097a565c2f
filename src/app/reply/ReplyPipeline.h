#pragma once

#include "app/reply/ReplyPipelineParts.h"
#include "app/reply/ReplySettings.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AccountsGateway;

// The reply pipeline: one double tap -> selected text -> checks -> tone -> Gemini -> the
// reply on the clipboard, a sound and a notification; or a message on the way out.
//
// It takes the user's settings and the network state from its settings source at each step (a
// setting changed while a request runs counts from the next step on) and publishes the state of
// the request, which AppState passes on as its own.
class ReplyPipeline final : public QObject {
    Q_OBJECT

public:
    // `accounts` must outlive the pipeline.
    ReplyPipeline(
        ReplySettingsSource settings, AccountsGateway& accounts, ReplyPipelineParts parts, QObject* parent = nullptr);
    ~ReplyPipeline() override;

    bool isGenerating() const { return m_isGenerating; }
    const QString& lastGeneratedReply() const { return m_lastGeneratedReply; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isRetrying() const { return m_isRetrying; }
    int currentRetryCount() const { return m_currentRetryCount; }
    GeminiService& geminiService() const { return *m_gemini; }

    // One double tap, from the capture of the selection to the end of the request.
    QCoro::Task<> handleDoubleTap();
    // Never fails; every failure ends in errorMessage and a notification.
    QCoro::Task<> generateReply(QString text, std::optional<QString> appName);
    void handleRetry(int attempt, int maximum);
    QString buildInstructions() const;
    void playCompletionSound();

    // Reads an API key again that could not be read at start; empty: nothing to read again.
    using ApiKeyReload = std::function<QCoro::Task<>()>;
    void setApiKeyReload(ApiKeyReload reload) { m_reloadApiKey = std::move(reload); }

signals:
    void isGeneratingChanged();
    void lastGeneratedReplyChanged();
    void errorMessageChanged();
    void isRetryingChanged();
    void currentRetryCountChanged();
    // A request found nobody signed in.
    void signInRequired();

private:
    // Each gives whether the reply reached the clipboard.
    QCoro::Task<bool> produceReply(QString text, std::optional<QString> appName);
    QCoro::Task<bool> runGeneration(QString text, std::optional<QString> appName, QString tone);
    QCoro::Task<bool> finishWithReply(QString reply, std::optional<QString> appName, QString tone);
    void restoreClipboardAfterFallback(const QString& marker, const std::optional<QString>& copied);
    QClipboard* clipboard() const;
    void finishWithFailure(const std::exception_ptr& error, const QString& tone);
    void showToast(const QString& message);
    void setGenerating(bool generating);
    void setRetrying(bool retrying, int count);
    void setErrorMessage(const std::optional<QString>& message);
    void setLastGeneratedReply(const QString& reply);

    ReplySettingsSource m_settings;
    ApiKeyReload m_reloadApiKey;
    AccountsGateway& m_accounts;
    ReplyPipelineParts m_parts;
    std::shared_ptr<ReplyTelemetry> m_telemetry;
    // Shared with running requests, so a request still in flight when the pipeline goes
    // keeps its client until it ends.
    std::shared_ptr<GeminiService> m_gemini;

    bool m_isGenerating = false;
    QString m_lastGeneratedReply;
    std::optional<QString> m_errorMessage;
    bool m_isRetrying = false;
    int m_currentRetryCount = 0;
    // The marker of the latest copy fallback; only that request may put the clipboard back.
    QString m_activeFallbackMarker;
};
