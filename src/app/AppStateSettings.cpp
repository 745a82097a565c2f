// Loading and saving the settings, and keeping them in step with the user's document.

#include "app/AccountsGateway.h"
#include "app/ApiKeyStorage.h"
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/telemetry/AnalyticsService.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "services/UserData.h"

#include <QPointer>

namespace {

// Lets a task run on with nobody waiting. A QCoro task starts at the call, and dropping its handle
// does not cancel it; an exception in it would go unseen, so a write that can fail comes wrapped
// in ignoringFailure.
void startDetached(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

// A single-field write whose failure nobody hears of: the local value simply stays.
QCoro::Task<> ignoringFailure(QCoro::Task<> write)
{
    try {
        co_await std::move(write);
    } catch (...) {
    }
}

} // namespace

std::optional<QString> AppDependencies::apiKeyFromEnvironment()
{
    const QString key = qEnvironmentVariable("QUIBLY_GEMINI_API_KEY");
    // A variable set to an empty string counts as unset, so the secret store is still read.
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

void AppState::loadSettings()
{
    // A key from the environment wins, and the store is then not read here. Otherwise the read
    // only starts: its result is handled later in onApiKeyReadFinished, and the other settings
    // load without waiting for it.
    if (const std::optional<QString>& key = m_apiKeyStorage->environmentKey())
        assignApiKey(*key);
    else
        m_apiKeyStorage->startRead();
    m_userSettings.load(*m_deps.settings);
}

void AppState::saveSettings()
{
    saveApiKey();
    AppSettings& settings = *m_deps.settings;
    m_userSettings.save(settings);
    settings.sync();
}

QCoro::Task<> AppState::reloadApiKeyIfUnknown()
{
    // A key typed meanwhile is newer than anything the store could hold.
    if (!m_apiKey.isEmpty())
        co_return;
    co_await m_apiKeyStorage->readIfUnknown();
}

// After a failed read m_apiKey stays as it was, and the signal is still emitted so that listeners
// are not left waiting. A successful read that found no key gives an empty string.
void AppState::onApiKeyReadFinished(bool succeeded)
{
    if (succeeded) {
        // A key set while the read was under way is newer than what the store held.
        if (m_apiKeyEdited)
            saveApiKey();
        else
            assignApiKey(m_apiKeyStorage->storedKey().value_or(QString()));
    }
    emit apiKeyLoadFinished();
}

// Because a key that was only read is not written back, saving some other setting while the read
// is still pending cannot replace the stored key with an empty one.
void AppState::saveApiKey()
{
    if (m_apiKeyEdited)
        m_apiKeyStorage->save(m_apiKey);
}

void AppState::applyUserData(const UserData& userData)
{
    // Applying and saving can set off change signals that lead back here; a nested call is
    // dropped, so one record is never applied in the middle of another.
    if (m_isLoadingFromFirestore)
        return;
    m_isLoadingFromFirestore = true;
    appLog(QStringLiteral("📥 Firestoreから設定を読み込み中..."));

    // The record is read in its document form: the table knows each synced field by its name there.
    m_userSettings.apply(userData.encode());
    saveSettings();
    appLog(QStringLiteral("✅ Firestoreからの設定読み込み完了"));
    m_isLoadingFromFirestore = false;
}

QCoro::Task<> AppState::saveAllSettingsToCloud()
{
    // The values are collected before the await: a setting changed while the write is under way is
    // not part of it.
    cloud::FieldUpdates fields = m_userSettings.documentFields();

    AccountsGateway* accounts = m_deps.accounts;
    QString failure;
    bool failed = false;
    QCoro::Task<> write = accounts->updateUserFields(fields, QStringLiteral("全設定を一括更新"));
    try {
        co_await std::move(write);
    } catch (const std::exception& error) {
        failed = true;
        // The text is taken inside the handler, since the exception may be gone once it ends.
        failure = ErrorText::localizedDescription(error);
    }
    if (failed)
        appLog(QStringLiteral("❌ Firestoreへの設定保存エラー: ") + failure);
}

void AppState::writeSettingToCloud(const QString& name)
{
    // A setting goes up on its own only if its row has both a document field and a log label for
    // single writes; with a field but no label it is left out here. Signed out, nothing is sent.
    const UserSettingRow* row = UserSettings::row(name);
    if (!row || row->documentField.isEmpty() || row->singleWriteLogLabel.isEmpty() || !m_deps.accounts->isLoggedIn())
        return;
    // WORKAROUND: g++ 12 rejects a braced map built inside a co_await expression.
    cloud::FieldUpdates fields;
    // The value is read back from m_userSettings, so callers must write the new value there before
    // they call this.
    fields.insert(row->documentField, row->toDocument(m_userSettings));
    const QString logText = row->singleWriteLogLabel + row->documentText(m_userSettings);
    startDetached(ignoringFailure(m_deps.accounts->updateUserFields(std::move(fields), logText)));
}

void AppState::updateSetting(const QString& name, const std::any& value)
{
    const UserSettingRow* row = UserSettings::row(name);
    if (!row)
        return;
    row->assign(m_userSettings, value);
    saveSettings();
    writeSettingToCloud(name);
}

void AppState::updateLanguage(AppLanguage language)
{
    const AppLanguage old = selectedLanguage();
    setSelectedLanguage(language);
    saveSettings();
    AnalyticsService::shared().logLanguageChanged(toRaw(old), toRaw(language));
    writeSettingToCloud(UserSettings::selectedLanguage.name());
}

void AppState::updateReplyTone(const QString& tone)
{
    // A copy is needed: replyTone() returns a reference, which could already show the new tone by
    // the time the change is logged.
    const QString old = replyTone();
    setReplyTone(tone);
    saveSettings();
    AnalyticsService::shared().logToneChanged(old, tone);
    writeSettingToCloud(UserSettings::replyTone.name());
}

void AppState::updateTriggerKey(TriggerKey key)
{
    updateSetting(UserSettings::triggerKey, key);
}

void AppState::updateSoundEnabled(bool enabled)
{
    updateSetting(UserSettings::soundEnabled, enabled);
    appLog(QStringLiteral("🔊 サウンド設定を更新: ") + (enabled ? QStringLiteral("ON") : QStringLiteral("OFF")));
}

void AppState::updateSelectedSound(CompletionSound sound)
{
    updateSetting(UserSettings::selectedSound, sound);
    appLog(QStringLiteral("🔊 サウンド種類を更新: ") + displayName(sound));
}
