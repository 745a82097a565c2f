/*
 * Puts AppState and AuthService behind the GeneralSettingsModel interface, so that the tabs'
 * widgets can work with the base type alone. Saving and queueing for the cloud come from the base
 * class, which calls back into these overrides.
 */
#pragma once

#include "screens/settings/general/GeneralSettingsModel.h"

// Forward declarations are enough for the references below; the .cpp includes the full types.
class AppState;
class AuthService;

// The general and shortcuts tabs' view of the application: AppState's settings and the
// account service's signed-in user. Both must outlive it; it is usually a child of the AppState.
class GeneralSettingsAppModel final : public GeneralSettingsModel {
    Q_OBJECT

public:
    GeneralSettingsAppModel(AppState& appState, AuthService& auth, QObject* parent = nullptr);

    AppLanguage selectedLanguage() const override;
    QString replyTone() const override;
    QStringList userNames() const override;
    QString customPrompt() const override;
    TriggerKey triggerKey() const override;
    bool soundEnabled() const override;
    CompletionSound selectedSound() const override;

    void setUserNames(const QStringList& names) override;
    void setCustomPrompt(const QString& prompt) override;

    bool isLoadingFromFirestore() const override;
    void saveSettings() override;
    QCoro::Task<> saveAllSettingsToCloud() override;

    void updateLanguage(AppLanguage language) override;
    void updateReplyTone(const QString& tone) override;
    void updateTriggerKey(TriggerKey key) override;
    void updateSoundEnabled(bool enabled) override;
    void updateSelectedSound(CompletionSound sound) override;

    void showOnboarding() override;

    bool isLoggedIn() const override;
    std::optional<QString> currentUserEmail() const override;
    void signOut() override;

protected:
    // Callers go through the base's setting and updateSetting templates, which tie the type inside
    // the std::any to the key.
    std::any settingValue(const QString& name) const override;
    void updateSettingValue(const QString& name, const std::any& value) override;

private:
    // Both objects are borrowed: they are required at construction, cannot be exchanged later and
    // are not deleted here.
    AppState& m_appState;
    AuthService& m_auth;
};
