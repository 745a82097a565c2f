#pragma once

#include "app/ApiKeyStorage.h"
#include "app/AppDependencies.h"
#include "app/UserSettingValues.h"
#include "app/UserSettings.h"
#include "app/reply/ReplyPipeline.h"
#include "common/AppLanguage.h"
#include "common/CompletionSound.h"
#include "common/TriggerKey.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class GeminiService;

// The application's central object: the user's settings (the table UserSettings, kept in
// AppSettings, the synced ones also in the user's document; the API key in the secret store),
// the state of the reply pipeline (published here, run by the ReplyPipeline it owns), the
// network state and the trigger detector.
//
// Settings operations live in AppStateSettings.cpp.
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
    // and the network state, in that order. `dependencies.settings` and `.accounts` are required.
    explicit AppState(AppDependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // --- settings -----------------------------------------------------------------------
    const QString& apiKey() const { return m_apiKey; }
    const QStringList& userNames() const { return setting(UserSettings::userNames); }
    const QString& replyTone() const { return setting(UserSettings::replyTone); }
    TriggerKey triggerKey() const { return setting(UserSettings::triggerKey); }
    const QString& customPrompt() const { return setting(UserSettings::customPrompt); }
    AppLanguage selectedLanguage() const { return setting(UserSettings::selectedLanguage); }
    bool soundEnabled() const { return setting(UserSettings::soundEnabled); }
    CompletionSound selectedSound() const { return setting(UserSettings::selectedSound); }
    bool shouldShowOnboarding() const { return m_shouldShowOnboarding; }

    // Any of the user's settings; a change of any of them is announced by settingChanged, and
    // by the property of the same name where AppState has one.
    template <typename T> const T& setting(const UserSettingKey<T>& key) const { return m_userSettings.value(key); }
    // A plain write, for the screens' bindings: it does not save. A language write keeps
    // LocalizationService in step; a trigger key write also retargets the detector.
    template <typename T> void setSetting(const UserSettingKey<T>& key, T value)
    {
        m_userSettings.setValue(key, std::move(value));
    }
    // A change made in the settings screens: written, saved, and when signed in written to the
    // document on its own if the setting is written that way (see UserSettingKey).
    template <typename T> void updateSetting(const UserSettingKey<T>& key, T value)
    {
        setSetting(key, std::move(value));
        saveSettings();
        writeSettingToCloud(key.name());
    }

    // The same by name, for code that holds no typed key (the settings screens' model): the
    // value has the setting's type, or is empty when there is no setting of that name.
    std::any setting(const QString& name) const { return m_userSettings.value(name); }
    void updateSetting(const QString& name, const std::any& value);

    void setApiKey(const QString& key);
    // The plain writes of the settings the properties above name.
    void setUserNames(const QStringList& names) { setSetting(UserSettings::userNames, names); }
    void setReplyTone(const QString& tone) { setSetting(UserSettings::replyTone, tone); }
    void setTriggerKey(TriggerKey key) { setSetting(UserSettings::triggerKey, key); }
    void setCustomPrompt(const QString& prompt) { setSetting(UserSettings::customPrompt, prompt); }
    void setSelectedLanguage(AppLanguage language) { setSetting(UserSettings::selectedLanguage, language); }
    void setSoundEnabled(bool enabled) { setSetting(UserSettings::soundEnabled, enabled); }
    void setSelectedSound(CompletionSound sound) { setSetting(UserSettings::selectedSound, sound); }
    void setShouldShowOnboarding(bool show);

    // The settings file, for the flags kept there that are not AppState's own.
    AppSettings& settings() const { return *m_deps.settings; }

    // True while a user document is being applied; screens do not write settings back then.
    // On Linux: the document comes from our own backend, not Firestore (README, Glossary).
    bool isLoadingFromFirestore() const { return m_isLoadingFromFirestore; }
    // True once the API key has been read (or came from the environment); false while the
    // read is pending or after it failed.
    bool isApiKeyKnown() const { return m_apiKeyStorage->isKnown(); }
    // A key that could not be read at start (a keyring still locked at login) is read again;
    // a read under way is waited for. Never throws.
    QCoro::Task<> reloadApiKeyIfUnknown();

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
    bool isGenerating() const { return m_pipeline->isGenerating(); }
    const QString& lastGeneratedReply() const { return m_pipeline->lastGeneratedReply(); }
    const std::optional<QString>& errorMessage() const { return m_pipeline->errorMessage(); }
    QString errorMessageText() const { return errorMessage().value_or(QString()); }
    bool isRetrying() const { return m_pipeline->isRetrying(); }
    int currentRetryCount() const { return m_pipeline->currentRetryCount(); }
    bool isNetworkConnected() const { return m_isNetworkConnected; }
    // What the pipeline reads, as it is now.
    ReplySettings replySettings() const;

    DoubleTapService* doubleTapService() const { return m_doubleTapService.get(); }
    ReplyPipeline& replyPipeline() const { return *m_pipeline; }
    GeminiService& geminiService() const { return m_pipeline->geminiService(); }

    // The pipeline's steps, under the names the detector and the tests use (see ReplyPipeline).
    // The detector's callback starts handleDoubleTap and lets it run; tests await it.
    QCoro::Task<> handleDoubleTap() { return m_pipeline->handleDoubleTap(); }
    QCoro::Task<> generateReply(QString text, std::optional<QString> appName)
    {
        return m_pipeline->generateReply(std::move(text), std::move(appName));
    }
    void handleRetry(int attempt, int maximum) { m_pipeline->handleRetry(attempt, maximum); }
    QString buildInstructions() const { return m_pipeline->buildInstructions(); }
    void playCompletionSound() { m_pipeline->playCompletionSound(); }

signals:
    void apiKeyChanged();
    // One of the user's settings changed; `name` is its key (UserSettingKey::name).
    void settingChanged(const QString& name);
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
    void onApiKeyReadFinished(bool succeeded);
    void assignApiKey(const QString& key);
    void saveApiKey();
    void forwardPipelineSignals();
    void setNetworkConnected(bool connected);
    void onSettingWritten(const QString& name);
    void announceSettingChange(const QString& name);
    // When signed in, writes the setting to the user's document on its own, if it is written
    // that way; a failure is dropped and the local value stays.
    void writeSettingToCloud(const QString& name);

    AppDependencies m_deps;
    std::unique_ptr<DoubleTapService> m_doubleTapService;

    QString m_apiKey;
    UserSettingValues m_userSettings;
    bool m_shouldShowOnboarding = false;

    bool m_isNetworkConnected = true;

    bool m_isLoadingFromFirestore = false;
    std::unique_ptr<ApiKeyStorage> m_apiKeyStorage;
    // The key was set here (not only read): only then is it written to the store.
    bool m_apiKeyEdited = false;

    // Reads the members above: made after them, gone before them.
    std::unique_ptr<ReplyPipeline> m_pipeline;
};
