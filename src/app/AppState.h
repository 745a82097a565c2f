#pragma once

#include "app/AppDependencies.h"
#include "common/AppLanguage.h"
#include "common/CompletionSound.h"
#include "common/TriggerKey.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

class GeminiService;
struct UserData;

// The application's central object: the user's settings (kept in QSettings, the API key in
// the secret store, the five synced ones also in the user's document), the state of the
// reply pipeline, and the trigger detector and Gemini client it owns.
//
// Settings operations live in AppStateSettings.cpp, the reply pipeline in ReplyPipeline.cpp.
class AppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString apiKey READ apiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QStringList userNames READ userNames WRITE setUserNames NOTIFY userNamesChanged)
    Q_PROPERTY(QString replyTone READ replyTone WRITE setReplyTone NOTIFY replyToneChanged)
    Q_PROPERTY(TriggerKey triggerKey READ triggerKey WRITE setTriggerKey NOTIFY triggerKeyChanged)
    Q_PROPERTY(QString customPrompt READ customPrompt WRITE setCustomPrompt NOTIFY customPromptChanged)
    Q_PROPERTY(
        AppLanguage selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY selectedLanguageChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY soundEnabledChanged)
    Q_PROPERTY(CompletionSound selectedSound READ selectedSound WRITE setSelectedSound NOTIFY selectedSoundChanged)
    Q_PROPERTY(bool shouldShowOnboarding READ shouldShowOnboarding WRITE setShouldShowOnboarding NOTIFY
            shouldShowOnboardingChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString lastGeneratedReply READ lastGeneratedReply NOTIFY lastGeneratedReplyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isRetrying READ isRetrying NOTIFY isRetryingChanged)
    Q_PROPERTY(int currentRetryCount READ currentRetryCount NOTIFY currentRetryCountChanged)
    Q_PROPERTY(bool isNetworkConnected READ isNetworkConnected NOTIFY isNetworkConnectedChanged)

public:
    // Loads the settings, starts the trigger detector and subscribes to the user's document
    // and the network state, in that order. `dependencies.accounts` is required.
    explicit AppState(AppDependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // --- settings -----------------------------------------------------------------------
    const QString& apiKey() const { return m_apiKey; }
    const QStringList& userNames() const { return m_userNames; }
    const QString& replyTone() const { return m_replyTone; }
    TriggerKey triggerKey() const { return m_triggerKey; }
    const QString& customPrompt() const { return m_customPrompt; }
    AppLanguage selectedLanguage() const { return m_selectedLanguage; }
    bool soundEnabled() const { return m_soundEnabled; }
    CompletionSound selectedSound() const { return m_selectedSound; }
    bool shouldShowOnboarding() const { return m_shouldShowOnboarding; }

    // Plain writes, for the screens' bindings; they do not save. The language write keeps
    // LocalizationService in step; the trigger key write also retargets the detector.
    void setApiKey(const QString& key);
    void setUserNames(const QStringList& names);
    void setReplyTone(const QString& tone);
    void setTriggerKey(TriggerKey key);
    void setCustomPrompt(const QString& prompt);
    void setSelectedLanguage(AppLanguage language);
    void setSoundEnabled(bool enabled);
    void setSelectedSound(CompletionSound sound);
    void setShouldShowOnboarding(bool show);

    // True while a user document is being applied; screens do not write settings back then.
    bool isLoadingFromFirestore() const { return m_isLoadingFromFirestore; }
    // True once the API key has been read (or came from the environment); false while the
    // read is pending or after it failed.
    bool isApiKeyKnown() const { return m_storedApiKey.has_value() || m_apiKeyFromEnvironment; }

    void loadSettings();
    void saveSettings();
    void applyUserData(const UserData& userData);
    // Never fails: a failure is logged and the local settings stay.
    QCoro::Task<> saveAllSettingsToCloud();
    void updateLanguage(AppLanguage language);
    void updateReplyTone(const QString& tone);
    void updateTriggerKey(TriggerKey key);
    void updateSoundEnabled(bool enabled);
    void updateSelectedSound(CompletionSound sound);

    // --- reply pipeline -------------------------------------------------------------------
    bool isGenerating() const { return m_isGenerating; }
    const QString& lastGeneratedReply() const { return m_lastGeneratedReply; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool isRetrying() const { return m_isRetrying; }
    int currentRetryCount() const { return m_currentRetryCount; }
    bool isNetworkConnected() const { return m_isNetworkConnected; }

    DoubleTapService* doubleTapService() const { return m_doubleTapService.get(); }
    GeminiService& geminiService() const { return *m_geminiService; }

    // One double tap, from the capture of the selection to the end of the request. The
    // detector's callback starts it and lets it run; tests await it.
    QCoro::Task<> handleDoubleTap();
    // Never fails; every failure ends in errorMessage and a notification.
    QCoro::Task<> generateReply(QString text, std::optional<QString> appName);
    void handleRetry(int attempt, int maximum);
    QString buildInstructions() const;
    void playCompletionSound();

signals:
    void apiKeyChanged();
    void userNamesChanged();
    void replyToneChanged();
    void triggerKeyChanged();
    void customPromptChanged();
    void selectedLanguageChanged();
    void soundEnabledChanged();
    void selectedSoundChanged();
    void shouldShowOnboardingChanged();
    void isGeneratingChanged();
    void lastGeneratedReplyChanged();
    void errorMessageChanged();
    void isRetryingChanged();
    void currentRetryCountChanged();
    void isNetworkConnectedChanged();
    // The API key read from the secret store has finished (successfully or not).
    void apiKeyLoadFinished();
    // Nobody is signed in: the application should open its settings window.
    void showSettingsWindowRequested();

private:
    void setupDoubleTapService();
    void subscribeToUserData();
    void subscribeToNetworkStatus();
    QCoro::Task<> loadApiKeyFromStore();
    void assignApiKey(const QString& key);
    void saveApiKey();
    QCoro::Task<> writeApiKey(QString key);

    // The reply pipeline's own steps (ReplyPipeline.cpp).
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
    void setNetworkConnected(bool connected);

    AppDependencies m_deps;
    // Shared with running requests, so a request still in flight when AppState goes keeps
    // its client until it ends.
    std::shared_ptr<GeminiService> m_geminiService;
    std::unique_ptr<DoubleTapService> m_doubleTapService;

    QString m_apiKey;
    QStringList m_userNames;
    QString m_replyTone = QStringLiteral("polite");
    TriggerKey m_triggerKey = TriggerKey::control;
    QString m_customPrompt;
    AppLanguage m_selectedLanguage = AppLanguage::japanese;
    bool m_soundEnabled = true;
    CompletionSound m_selectedSound = CompletionSound::glass;
    bool m_shouldShowOnboarding = false;

    bool m_isGenerating = false;
    QString m_lastGeneratedReply;
    std::optional<QString> m_errorMessage;
    bool m_isRetrying = false;
    int m_currentRetryCount = 0;
    bool m_isNetworkConnected = true;

    bool m_isLoadingFromFirestore = false;
    bool m_apiKeyFromEnvironment = false;
    // What the secret store holds, as far as we know: absent while unknown (read pending or
    // failed), so that nothing is written over a key we could not read.
    std::optional<QString> m_storedApiKey;
    bool m_apiKeyEdited = false;
    // The marker of the latest copy fallback; only that request may put the clipboard back.
    QString m_activeFallbackMarker;
};
