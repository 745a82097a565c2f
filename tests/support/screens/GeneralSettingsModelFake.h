/*
 * Holds settings, account state and cloud documents in public fields that a test sets up and reads
 * back. The update methods log the change, store it, count a save and only then emit their signal,
 * so a slot sees the new state. The plain setters for names and prompt store and emit without
 * logging or counting, which leaves saving to a separate call. Cloud writes are coroutines waiting
 * on timers and may overlap, which the in-flight count tracks.
 */
#pragma once

#include "common/LocalizationService.h"
#include "common/QuiblyError.h"
#include "screens/settings/general/GeneralSettingsModel.h"
#include "support/TestUtils.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <optional>

// The settings in memory, with a record of every save, update and cloud write. A cloud write
// reads the settings when it starts and lands after `cloudDelays[n]` (the n-th write), so a
// test can make the first write slower than the later ones.
class GeneralSettingsModelFake final : public GeneralSettingsModel {
public:
    struct CloudDocument {
        QStringList userNames;
        QString customPrompt;
    };

    AppLanguage language = AppLanguage::japanese;
    QString tone = QStringLiteral("polite");
    QStringList names;
    QString prompt;
    TriggerKey key = TriggerKey::control;
    bool sound = true;
    CompletionSound chosenSound = CompletionSound::glass;

    bool loadingFromFirestore = false;
    bool loggedIn = true;
    std::optional<QString> email = QStringLiteral("user@example.com");
    std::optional<QString> signOutFailure;

    // Raised by saveSettings() and by the update methods, but not by cloud writes, which have
    // their own counters.
    int saves = 0;
    int onboardingRequests = 0;
    int signOuts = 0;
    QStringList updates; // "language:English", "tone:casual", "key:Option", "sound:OFF", "selectedSound:Ping"
    QList<std::chrono::milliseconds> cloudDelays;
    int cloudWritesStarted = 0;
    int cloudWritesInFlight = 0;
    QList<CloudDocument> cloudWritesLanded;
    // Empty until the first cloud write lands; applyFromCloud() does not touch it.
    std::optional<CloudDocument> cloud;

    // A write still in flight would land in a destroyed fake: let it finish first.
    ~GeneralSettingsModelFake() override
    {
        TestUtils::waitUntil([this] { return cloudWritesInFlight == 0; });
    }

    AppLanguage selectedLanguage() const override { return language; }
    QString replyTone() const override { return tone; }
    QStringList userNames() const override { return names; }
    QString customPrompt() const override { return prompt; }
    TriggerKey triggerKey() const override { return key; }
    bool soundEnabled() const override { return sound; }
    CompletionSound selectedSound() const override { return chosenSound; }

    void setUserNames(const QStringList& value) override
    {
        names = value;
        emit userNamesChanged();
    }
    void setCustomPrompt(const QString& value) override
    {
        prompt = value;
        emit customPromptChanged();
    }

    bool isLoadingFromFirestore() const override { return loadingFromFirestore; }
    void saveSettings() override { ++saves; }

    QCoro::Task<> saveAllSettingsToCloud() override
    {
        // Copied before the wait, so names or a prompt edited while the write is in flight do not
        // reach it.
        const CloudDocument document { names, prompt };
        const int index = cloudWritesStarted++;
        ++cloudWritesInFlight;
        // With cloudDelays holding just 200 ms, write 0 waits 200 ms and write 1, past the end of
        // the list, gets 0 ms but still goes through the event loop.
        const auto delay = index < cloudDelays.size() ? cloudDelays.at(index) : std::chrono::milliseconds(0);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
        // The last write to land wins, not the last to start: if write 0 takes 200 ms and write 1
        // follows at once with 0 ms, write 1 lands first and write 0 then replaces it with the
        // older document.
        cloud = document;
        cloudWritesLanded.append(document);
        // Lowered only after the results are stored, because the destructor takes zero to mean
        // that no write will touch the fields again.
        --cloudWritesInFlight;
    }

    void updateLanguage(AppLanguage value) override
    {
        updates.append(QStringLiteral("language:") + toRaw(value));
        language = value;
        // The service is shared, so the language stays changed after this object is gone. It is
        // set before the signal so that slots already find the new language there.
        LocalizationService::shared().setCurrentLanguage(value);
        ++saves;
        emit selectedLanguageChanged();
    }
    void updateReplyTone(const QString& value) override
    {
        updates.append(QStringLiteral("tone:") + value);
        tone = value;
        ++saves;
        emit replyToneChanged();
    }
    void updateTriggerKey(TriggerKey value) override
    {
        updates.append(QStringLiteral("key:") + toRaw(value));
        key = value;
        ++saves;
        emit triggerKeyChanged();
    }
    void updateSoundEnabled(bool value) override
    {
        updates.append(QStringLiteral("sound:") + (value ? QStringLiteral("ON") : QStringLiteral("OFF")));
        sound = value;
        ++saves;
        emit soundEnabledChanged();
    }
    void updateSelectedSound(CompletionSound value) override
    {
        updates.append(QStringLiteral("selectedSound:") + toRaw(value));
        chosenSound = value;
        ++saves;
        emit selectedSoundChanged();
    }

    // The settings the model has no members for, reached through setting/updateSetting.
    QHash<QString, std::any> otherSettings;

    std::any settingValue(const QString& name) const override { return otherSettings.value(name); }
    void updateSettingValue(const QString& name, const std::any& value) override
    {
        // Just the name is logged, without the value as in the other updates, since a std::any has
        // no general text form.
        updates.append(name);
        otherSettings.insert(name, value);
        ++saves;
        emit settingChanged(name);
    }

    void showOnboarding() override { ++onboardingRequests; }

    bool isLoggedIn() const override { return loggedIn; }
    std::optional<QString> currentUserEmail() const override { return email; }
    void signOut() override
    {
        // Counted before the failure check, so failed attempts count too; a failure leaves the
        // login and email as they were and emits nothing.
        ++signOuts;
        if (signOutFailure)
            throw QuiblyError(QStringLiteral("auth"), 1, *signOutFailure);
        loggedIn = false;
        email.reset();
        emit accountChanged();
    }

    // Settings arriving from the cloud: written and announced, never saved.
    void applyFromCloud(const QStringList& newNames, const QString& newPrompt)
    {
        // Raised around both setters so that slots run directly by their signals see
        // isLoadingFromFirestore() as true and can tell this from a user's edit.
        loadingFromFirestore = true;
        setUserNames(newNames);
        setCustomPrompt(newPrompt);
        loadingFromFirestore = false;
    }
};
