/*
 * Implements the settings model by forwarding: settings go to AppState and the account goes to
 * AuthService. Nothing is cached here, so each getter reads the current state. The constructor
 * relays the change signals of both objects as the model's own, which lets the tabs listen to the
 * model alone.
 */
#include "screens/settings/general/GeneralSettingsAppModel.h"

#include "app/AppState.h"
#include "services/AuthService.h"

GeneralSettingsAppModel::GeneralSettingsAppModel(AppState& appState, AuthService& auth, QObject* parent)
    : GeneralSettingsModel(parent)
    , m_appState(appState)
    , m_auth(auth)
{
    // These connect signal to signal, so no slot is needed in between, and Qt drops the
    // connections when either end is destroyed.
    connect(&appState, &AppState::selectedLanguageChanged, this, &GeneralSettingsModel::selectedLanguageChanged);
    connect(&appState, &AppState::replyToneChanged, this, &GeneralSettingsModel::replyToneChanged);
    connect(&appState, &AppState::userNamesChanged, this, &GeneralSettingsModel::userNamesChanged);
    connect(&appState, &AppState::customPromptChanged, this, &GeneralSettingsModel::customPromptChanged);
    connect(&appState, &AppState::triggerKeyChanged, this, &GeneralSettingsModel::triggerKeyChanged);
    connect(&appState, &AppState::soundEnabledChanged, this, &GeneralSettingsModel::soundEnabledChanged);
    connect(&appState, &AppState::selectedSoundChanged, this, &GeneralSettingsModel::selectedSoundChanged);
    // This relay carries the setting's name, so one signal can serve every setting read through
    // settingValue.
    connect(&appState, &AppState::settingChanged, this, &GeneralSettingsModel::settingChanged);
    // Both account signals end in accountChanged, so one sign-in or sign-out may announce it
    // twice. Listeners should reread the state, as AccountSection does, and not count the signals.
    connect(&auth, &AuthService::currentUserChanged, this, &GeneralSettingsModel::accountChanged);
    connect(&auth, &AuthService::isLoggedInChanged, this, &GeneralSettingsModel::accountChanged);
}

AppLanguage GeneralSettingsAppModel::selectedLanguage() const
{
    return m_appState.selectedLanguage();
}

QString GeneralSettingsAppModel::replyTone() const
{
    return m_appState.replyTone();
}

QStringList GeneralSettingsAppModel::userNames() const
{
    return m_appState.userNames();
}

QString GeneralSettingsAppModel::customPrompt() const
{
    return m_appState.customPrompt();
}

TriggerKey GeneralSettingsAppModel::triggerKey() const
{
    return m_appState.triggerKey();
}

bool GeneralSettingsAppModel::soundEnabled() const
{
    return m_appState.soundEnabled();
}

CompletionSound GeneralSettingsAppModel::selectedSound() const
{
    return m_appState.selectedSound();
}

void GeneralSettingsAppModel::setUserNames(const QStringList& names)
{
    m_appState.setUserNames(names);
}

void GeneralSettingsAppModel::setCustomPrompt(const QString& prompt)
{
    m_appState.setCustomPrompt(prompt);
}

bool GeneralSettingsAppModel::isLoadingFromFirestore() const
{
    return m_appState.isLoadingFromFirestore();
}

void GeneralSettingsAppModel::saveSettings()
{
    m_appState.saveSettings();
}

QCoro::Task<> GeneralSettingsAppModel::saveAllSettingsToCloud()
{
    // Not a coroutine itself: it hands on AppState's task, so whoever awaits the result awaits
    // that write.
    return m_appState.saveAllSettingsToCloud();
}

void GeneralSettingsAppModel::updateLanguage(AppLanguage language)
{
    m_appState.updateLanguage(language);
}

void GeneralSettingsAppModel::updateReplyTone(const QString& tone)
{
    m_appState.updateReplyTone(tone);
}

void GeneralSettingsAppModel::updateTriggerKey(TriggerKey key)
{
    m_appState.updateTriggerKey(key);
}

void GeneralSettingsAppModel::updateSoundEnabled(bool enabled)
{
    m_appState.updateSoundEnabled(enabled);
}

void GeneralSettingsAppModel::updateSelectedSound(CompletionSound sound)
{
    m_appState.updateSelectedSound(sound);
}

std::any GeneralSettingsAppModel::settingValue(const QString& name) const
{
    // The std::any must hold exactly the key's type: setting() unpacks it with std::any_cast,
    // which throws std::bad_any_cast for any other type, even a convertible one.
    return m_appState.setting(name);
}

void GeneralSettingsAppModel::updateSettingValue(const QString& name, const std::any& value)
{
    m_appState.updateSetting(name, value);
}

void GeneralSettingsAppModel::showOnboarding()
{
    // The request is a flag in AppState, so this model needs no knowledge of the window that shows
    // the onboarding.
    m_appState.setShouldShowOnboarding(true);
}

bool GeneralSettingsAppModel::isLoggedIn() const
{
    return m_auth.isLoggedIn();
}

std::optional<QString> GeneralSettingsAppModel::currentUserEmail() const
{
    const auto& user = m_auth.currentUser();
    // Folds two levels into one optional: no user gives nullopt, and a user without an address
    // passes on its own empty e-mail.
    return user ? user->email : std::nullopt;
}

void GeneralSettingsAppModel::signOut()
{
    // Nothing is caught here, so a failure reaches the caller; AccountSection::signOutAndLog logs
    // it.
    m_auth.signOut();
}
