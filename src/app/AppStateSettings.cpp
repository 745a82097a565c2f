// Loading and saving the settings, and keeping them in step with the user's document.

#include "app/AccountsGateway.h"
#include "app/ApiKeyStorage.h"
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/telemetry/AnalyticsService.h"
#include "common/AppLog.h"
#include "common/ErrorText.h"
#include "common/Graphemes.h"
#include "services/UserData.h"

#include <QPointer>

namespace {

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

QString quotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

cloud::ValueList toValueList(const QStringList& strings)
{
    cloud::ValueList values;
    for (const QString& string : strings)
        values.append(cloud::Value(string));
    return values;
}

} // namespace

std::optional<QString> AppDependencies::apiKeyFromEnvironment()
{
    const QString key = qEnvironmentVariable("QUIBLY_GEMINI_API_KEY");
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

void AppState::loadSettings()
{
    const AppSettings& settings = *m_deps.settings;

    if (const std::optional<QString>& key = m_apiKeyStorage->environmentKey())
        assignApiKey(*key);
    else
        m_apiKeyStorage->startRead();
    // A value the file does not hold leaves these four as they are; the last three always
    // take the stored value or their default.
    if (const auto names = settings.stored(SettingKeys::userNames))
        setUserNames(*names);
    if (const auto tone = settings.stored(SettingKeys::replyTone))
        setReplyTone(*tone);
    if (const auto key = settings.stored(SettingKeys::triggerKey))
        setTriggerKey(*key);
    if (const auto prompt = settings.stored(SettingKeys::customPrompt))
        setCustomPrompt(*prompt);
    setSelectedLanguage(settings.value(SettingKeys::selectedLanguage));
    setSoundEnabled(settings.value(SettingKeys::soundEnabled));
    setSelectedSound(settings.value(SettingKeys::selectedSound));
}

void AppState::saveSettings()
{
    saveApiKey();
    AppSettings& settings = *m_deps.settings;
    settings.setValue(SettingKeys::userNames, m_userNames);
    settings.setValue(SettingKeys::replyTone, m_replyTone);
    settings.setValue(SettingKeys::triggerKey, m_triggerKey);
    settings.setValue(SettingKeys::customPrompt, m_customPrompt);
    settings.setValue(SettingKeys::selectedLanguage, m_selectedLanguage);
    settings.setValue(SettingKeys::soundEnabled, m_soundEnabled);
    settings.setValue(SettingKeys::selectedSound, m_selectedSound);
    settings.sync();
}

QCoro::Task<> AppState::reloadApiKeyIfUnknown()
{
    // A key typed meanwhile is newer than anything the store could hold.
    if (!m_apiKey.isEmpty())
        co_return;
    co_await m_apiKeyStorage->readIfUnknown();
}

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

void AppState::saveApiKey()
{
    if (m_apiKeyEdited)
        m_apiKeyStorage->save(m_apiKey);
}

void AppState::applyUserData(const UserData& userData)
{
    if (m_isLoadingFromFirestore)
        return;
    m_isLoadingFromFirestore = true;
    appLog(QStringLiteral("📥 Firestoreから設定を読み込み中..."));

    if (userData.selectedLanguage) {
        const auto language = fromRaw<AppLanguage>(*userData.selectedLanguage);
        if (language && *language != m_selectedLanguage) {
            setSelectedLanguage(*language);
            appLog(QStringLiteral("  - 表示言語: ") + *userData.selectedLanguage);
        }
    }
    if (userData.replyTone && !userData.replyTone->isEmpty() && *userData.replyTone != m_replyTone) {
        setReplyTone(*userData.replyTone);
        appLog(QStringLiteral("  - 返信トーン: ") + *userData.replyTone);
    }
    if (userData.userNames) {
        const QStringList names = AppSettings::bounded(SettingKeys::userNames, *userData.userNames);
        if (names != m_userNames) {
            setUserNames(names);
            appLog(QStringLiteral("  - ユーザー名: ") + quotedList(names));
        }
    }
    if (userData.customPrompt) {
        const QString prompt = AppSettings::bounded(SettingKeys::customPrompt, *userData.customPrompt);
        if (prompt != m_customPrompt) {
            setCustomPrompt(prompt);
            appLog(QStringLiteral("  - カスタムプロンプト: ") + Graphemes::first(prompt, 30) + QStringLiteral("..."));
        }
    }
    if (userData.triggerKey) {
        const auto key = fromRaw<TriggerKey>(*userData.triggerKey);
        if (key && *key != m_triggerKey) {
            setTriggerKey(*key);
            appLog(QStringLiteral("  - トリガーキー: ") + *userData.triggerKey);
        }
    }
    saveSettings();
    appLog(QStringLiteral("✅ Firestoreからの設定読み込み完了"));
    m_isLoadingFromFirestore = false;
}

QCoro::Task<> AppState::saveAllSettingsToCloud()
{
    cloud::FieldUpdates fields;
    fields.insert(UserData::Key::selectedLanguage, toRaw(m_selectedLanguage));
    fields.insert(UserData::Key::replyTone, m_replyTone);
    fields.insert(UserData::Key::userNames, toValueList(m_userNames));
    fields.insert(UserData::Key::customPrompt, m_customPrompt);
    fields.insert(UserData::Key::triggerKey, toRaw(m_triggerKey));

    AccountsGateway* accounts = m_deps.accounts;
    QString failure;
    bool failed = false;
    QCoro::Task<> write = accounts->updateUserFields(fields, QStringLiteral("全設定を一括更新"));
    try {
        co_await std::move(write);
    } catch (const std::exception& error) {
        failed = true;
        failure = ErrorText::localizedDescription(error);
    }
    if (failed)
        appLog(QStringLiteral("❌ Firestoreへの設定保存エラー: ") + failure);
}

void AppState::updateLanguage(AppLanguage language)
{
    const AppLanguage old = m_selectedLanguage;
    setSelectedLanguage(language);
    saveSettings();
    AnalyticsService::shared().logLanguageChanged(toRaw(old), toRaw(language));
    if (m_deps.accounts->isLoggedIn())
        startDetached(ignoringFailure(m_deps.accounts->updateLanguage(toRaw(language))));
}

void AppState::updateReplyTone(const QString& tone)
{
    const QString old = m_replyTone;
    setReplyTone(tone);
    saveSettings();
    AnalyticsService::shared().logToneChanged(old, tone);
    if (m_deps.accounts->isLoggedIn())
        startDetached(ignoringFailure(m_deps.accounts->updateReplyTone(tone)));
}

void AppState::updateTriggerKey(TriggerKey key)
{
    setTriggerKey(key);
    saveSettings();
    if (m_deps.accounts->isLoggedIn())
        startDetached(ignoringFailure(m_deps.accounts->updateTriggerKey(toRaw(key))));
}

void AppState::updateSoundEnabled(bool enabled)
{
    setSoundEnabled(enabled);
    saveSettings();
    appLog(QStringLiteral("🔊 サウンド設定を更新: ") + (enabled ? QStringLiteral("ON") : QStringLiteral("OFF")));
}

void AppState::updateSelectedSound(CompletionSound sound)
{
    setSelectedSound(sound);
    saveSettings();
    appLog(QStringLiteral("🔊 サウンド種類を更新: ") + displayName(sound));
}
