#pragma once

#include "app/UserSettingKey.h"
#include "common/AppLanguage.h"
#include "common/CompletionSound.h"
#include "common/TriggerKey.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>

#include <any>
#include <optional>

class GeneralSettingsSyncQueue;

// What the general and shortcuts tabs read and change: the settings held by AppState and the
// signed-in account. GeneralSettingsAppModel serves it from the application's objects; tests
// use an in-memory one. There is one model per settings object, shared by every open tab, so
// that the cloud writes of all tabs go through one queue.
class GeneralSettingsModel : public QObject {
    Q_OBJECT

public:
    explicit GeneralSettingsModel(QObject* parent = nullptr);
    ~GeneralSettingsModel() override;

    virtual AppLanguage selectedLanguage() const = 0;
    virtual QString replyTone() const = 0;
    virtual QStringList userNames() const = 0;
    virtual QString customPrompt() const = 0;
    virtual TriggerKey triggerKey() const = 0;
    virtual bool soundEnabled() const = 0;
    virtual CompletionSound selectedSound() const = 0;

    // Plain writes: they neither save nor sync (saveAndSync does).
    virtual void setUserNames(const QStringList& names) = 0;
    virtual void setCustomPrompt(const QString& prompt) = 0;

    // True while a cloud snapshot is being applied; nothing is saved back then.
    // On Linux: the snapshot comes from our own backend, not Firestore (README, Glossary).
    virtual bool isLoadingFromFirestore() const = 0;
    virtual void saveSettings() = 0;
    // Writes the five synced settings as they are when it runs; never throws.
    virtual QCoro::Task<> saveAllSettingsToCloud() = 0;

    // Each saves locally, and the first three write their field to the cloud when signed in.
    virtual void updateLanguage(AppLanguage language) = 0;
    virtual void updateReplyTone(const QString& tone) = 0;
    virtual void updateTriggerKey(TriggerKey key) = 0;
    virtual void updateSoundEnabled(bool enabled) = 0;
    virtual void updateSelectedSound(CompletionSound sound) = 0;

    // Any of the user's settings by its key in UserSettings, for the widget of a setting the
    // model has no members for. A change from anywhere is announced by settingChanged.
    template <typename T> T setting(const UserSettingKey<T>& key) const
    {
        return std::any_cast<T>(settingValue(key.name()));
    }
    // Saves locally and, when signed in, writes the setting to the cloud if it is written on
    // its own (see UserSettingKey).
    template <typename T> void updateSetting(const UserSettingKey<T>& key, T value)
    {
        updateSettingValue(key.name(), std::any(std::move(value)));
    }

    // Asks the main window to show the onboarding again.
    virtual void showOnboarding() = 0;

    virtual bool isLoggedIn() const = 0;
    // Absent when nobody is signed in or the account has no address.
    virtual std::optional<QString> currentUserEmail() const = 0;
    // Throws the account service's failure.
    virtual void signOut() = 0;

    // After the names or the custom prompt were written: saves the local settings and, when
    // signed in, queues one cloud write of the synced settings. Does nothing while a cloud
    // snapshot is being applied.
    void saveAndSync();

    GeneralSettingsSyncQueue& syncQueue() const { return *m_syncQueue; }

signals:
    void selectedLanguageChanged();
    void replyToneChanged();
    void userNamesChanged();
    void customPromptChanged();
    void triggerKeyChanged();
    void soundEnabledChanged();
    void selectedSoundChanged();
    void accountChanged();
    void settingChanged(const QString& name);

protected:
    // The value of the setting named `name`, of its type.
    virtual std::any settingValue(const QString& name) const = 0;
    virtual void updateSettingValue(const QString& name, const std::any& value) = 0;

private:
    GeneralSettingsSyncQueue* m_syncQueue;
};
