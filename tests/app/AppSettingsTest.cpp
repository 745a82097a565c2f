/*
 * Checks AppSettings on ini files in a temporary directory, and the limits AppState puts on names
 * and prompts that are far too long. The oversized values come in three ways: from the settings
 * file, from a user record and as the team prompt. make() builds an AppState over the given
 * settings and the fixture's fakes; log captures show what was cut.
 */
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/network/NetworkService.h"
#include "common/Graphemes.h"
#include "services/UserData.h"

#include "support/AppLogCapture.h"
#include "support/AppStateTestSupport.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("Quibly.ini")); }

    // The state is given pointers to `settings` and to the fixture's fakes, so they must outlive
    // it. The API key is passed as an environment key and no secret store is set. A few turns of
    // the event loop let deferred start-up work run.
    std::unique_ptr<AppState> make(AppSettings& settings)
    {
        AppDependencies deps;
        deps.settings = &settings;
        deps.environmentApiKey = QStringLiteral("AIzaTEST-limits");
        deps.accounts = &accounts;
        deps.network = &network;
        auto state = std::make_unique<AppState>(std::move(deps));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return state;
    }

    // A settings file as a damaged sync or a hand edit could leave it.
    void writeOversizedFile()
    {
        QStringList names;
        for (int i = 0; i < 50000; ++i)
            names.append(QStringLiteral("名前%1").arg(i));
        QSettings file(path(), QSettings::IniFormat);
        // 1 << 20 = 1048576 characters, the number the log line in the load test expects.
        file.setValue(QStringLiteral("customPrompt"), QString(1 << 20, QLatin1Char('p')));
        file.setValue(QStringLiteral("userNames"), names);
        file.sync();
    }

    QTemporaryDir dir;
    AccountsGatewayFake accounts;
    NetworkService network { NetworkService::Monitoring::manual };
    TelemetryCapture telemetry;
};

} // namespace

TEST_F(AppSettingsTest, FlagsAreStoredUnderTheirKeysAndChangesAreSignalled)
{
    AppSettings settings(path());
    // For a key that is not in the file, value() gives the default and stored() gives nullopt.
    EXPECT_FALSE(settings.value(SettingKeys::hasCompletedOnboarding));
    EXPECT_EQ(settings.stored(SettingKeys::hasSetLaunchAtLoginDefault), std::nullopt);

    QSignalSpy changes(&settings, &AppSettings::valueChanged);
    settings.setValue(SettingKeys::hasCompletedOnboarding, true);
    settings.setValue(SettingKeys::hasCompletedOnboarding, true);
    settings.setValue(SettingKeys::hasSetLaunchAtLoginDefault, true);
    settings.sync();
    // Three writes, two signals: storing true over true announces nothing.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("hasCompletedOnboarding"));

    // A file written by an earlier version reads the same.
    QSettings file(dir.filePath(QStringLiteral("earlier.ini")), QSettings::IniFormat);
    file.setValue(QStringLiteral("hasCompletedOnboarding"), true);
    file.setValue(QStringLiteral("selectedSound"), QStringLiteral("Hero"));
    file.setValue(QStringLiteral("triggerKey"), 3); // not a raw value: the default
    file.sync();
    AppSettings earlier(file.fileName());
    EXPECT_TRUE(earlier.value(SettingKeys::hasCompletedOnboarding));
    EXPECT_EQ(earlier.value(UserSettings::selectedSound.local), CompletionSound::hero);
    // The 3 cannot be decoded, so stored() treats the key as absent and value() falls back to
    // Control.
    EXPECT_EQ(earlier.stored(UserSettings::triggerKey.local), std::nullopt);
    EXPECT_EQ(earlier.value(UserSettings::triggerKey.local), TriggerKey::control);
}

TEST_F(AppSettingsTest, AFileFarOverTheLimitsLoadsBoundedWithOneLineEach)
{
    writeOversizedFile();
    AppSettings settings(path());
    // Captured from here on, so the lines below come from building the AppState, not from opening
    // the file.
    AppLogCapture log;
    auto state = make(settings);

    EXPECT_EQ(state->customPrompt(), QString(SettingLimits::customPromptLength, QLatin1Char('p')));
    ASSERT_EQ(state->userNames().size(), SettingLimits::userNameCount);
    EXPECT_EQ(state->userNames().first(), QStringLiteral("名前0"));
    // The literals 50 and 300 repeat the SettingLimits constants and have to change with them.
    EXPECT_EQ(log.lines(),
        (QStringList {
            QStringLiteral("⚠️ 上限を大きく超える値を切り詰めました: userNames (50000 → 50)"),
            QStringLiteral(
                "⚠️ 上限を大きく超える値を切り詰めました: customPrompt (1048576 → 300)") }));

    // Saved, the file holds the bounded values and the next start has nothing to cut.
    state->saveSettings();
    state.reset();
    AppSettings reopened(path());
    AppLogCapture later;
    auto again = make(reopened);
    EXPECT_EQ(again->userNames().size(), SettingLimits::userNameCount);
    EXPECT_TRUE(later.lines().isEmpty()) << later.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AppSettingsTest, TheUserDocumentAndTheTeamPromptAreBoundedToo)
{
    AppSettings settings(path());
    auto state = make(settings);
    UserData record(QStringLiteral("uid-1"), QStringLiteral("taro@example.com"));
    QStringList names;
    for (int i = 0; i < 50000; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    record.userNames = names;
    record.customPrompt = QString(1 << 20, QLatin1Char('c'));
    record.teamId = QStringLiteral("TEAM");

    AppLogCapture log;
    state->applyUserData(record);
    EXPECT_EQ(state->userNames(), names.first(SettingLimits::userNameCount));
    EXPECT_EQ(state->customPrompt(), QString(SettingLimits::customPromptLength, QLatin1Char('c')));
    // Logged, but never laid out whole.
    qsizetype logged = 0;
    for (const QString& line : log.lines())
        logged += line.size();
    // Every name has at least two characters, so the 50000 names alone would come to 100000 or
    // more.
    EXPECT_LT(logged, 10000);

    accounts.userData = record;
    accounts.teamPrompt = QString(1 << 20, QLatin1Char('t'));
    // With no personal prompt the result holds only the team section: its heading and the first
    // 300 characters.
    state->setCustomPrompt(QString());
    EXPECT_EQ(state->buildInstructions(),
        QStringLiteral("【チーム共通指示】") + QString(SettingLimits::customPromptLength, QLatin1Char('t')));
}
