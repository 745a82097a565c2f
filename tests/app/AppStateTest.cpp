/*
 * Covers how AppState loads, applies, changes and saves settings, with fakes for the secret store,
 * the account gateway and the modifier monitor. make() starts a state on the fixture's settings
 * file and lets its deferred work run; the tests then bring values in through setters, update
 * operations, user records or the raw file. They check the state, the recorded calls of the fakes,
 * the log and a reopened copy of the file. LocalizationService is shared by the whole process, so
 * its language carries over from test to test.
 */
#include "app/AppState.h"
#include "app/AppSettings.h"
#include "app/network/NetworkService.h"
#include "common/LocalizationService.h"
#include "services/UserData.h"
#include "support/fakes/ModifierMonitorFake.h"
#include "support/fakes/SecretStoreFake.h"

#include "support/AppLogCapture.h"
#include "support/AppStateTestSupport.h"
#include "support/TestUtils.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString apiKeyEntry = SecretStore::geminiApiKeyEntry;

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString settingsPath() const { return dir.filePath(QStringLiteral("Quibly.ini")); }

    // Starts an AppState on the fixture's parts. With an environment key no store read is
    // expected, so the wait ends at once; otherwise it lasts until the store has been called. The
    // five extra turns let the answer and the first subscription values arrive.
    std::unique_ptr<AppState> make(std::optional<QString> environmentKey = std::nullopt)
    {
        const bool fromEnvironment = environmentKey.has_value();
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.secretStore = &secrets;
        deps.environmentApiKey = std::move(environmentKey);
        deps.accounts = &accounts;
        deps.network = &network;
        deps.modifierMonitor = &monitor;
        auto state = std::make_unique<AppState>(std::move(deps));
        // The key read and the subscriptions deliver in later turns of the event loop.
        TestUtils::waitUntil([&] { return secrets.calls > 0 || fromEnvironment; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return state;
    }

    // What a later start of the application reads: the same file, read afresh (QSettings
    // keeps parsed files per path inside one process).
    QString reopenedCopy()
    {
        // Writes pending changes to disk, since the copy is made from the file itself.
        settings.sync();
        // QFile::copy() does not overwrite, so each copy gets a number of its own: reopened-1.ini,
        // reopened-2.ini.
        const QString copy = dir.filePath(QStringLiteral("reopened-%1.ini").arg(++m_reopened));
        QFile::copy(settingsPath(), copy);
        return copy;
    }
    std::unique_ptr<AppSettings> reopenedSettings() { return std::make_unique<AppSettings>(reopenedCopy()); }
    // The same, for reading the stored values as they are written.
    std::unique_ptr<QSettings> reopenedFile()
    {
        return std::make_unique<QSettings>(reopenedCopy(), QSettings::IniFormat);
    }

    QTemporaryDir dir;
    // `settings` and `appSettings` open the same file: tests write raw values with the first, and
    // the state reads them with the second. The state is given pointers to the fixture's members,
    // so it must be destroyed before them.
    QSettings settings { settingsPath(), QSettings::IniFormat };
    AppSettings appSettings { settingsPath() };
    SecretStoreFake secrets;
    AccountsGatewayFake accounts;
    NetworkService network { NetworkService::Monitoring::manual };
    ModifierMonitorFake monitor;
    TelemetryCapture telemetry;

private:
    int m_reopened = 0;
};

UserData userRecord()
{
    return UserData(QStringLiteral("uid-1"), QStringLiteral("taro@example.com"));
}

} // namespace

TEST_F(AppStateTest, FreshInstallHasTheDefaults)
{
    accounts.loggedIn = false;
    auto state = make();
    EXPECT_TRUE(state->userNames().isEmpty());
    EXPECT_EQ(state->replyTone(), QStringLiteral("polite"));
    EXPECT_EQ(state->triggerKey(), TriggerKey::control);
    EXPECT_TRUE(state->customPrompt().isEmpty());
    EXPECT_EQ(state->selectedLanguage(), AppLanguage::japanese);
    EXPECT_EQ(LocalizationService::shared().currentLanguage(), AppLanguage::japanese);
    EXPECT_TRUE(state->soundEnabled());
    EXPECT_EQ(state->selectedSound(), CompletionSound::glass);
    EXPECT_EQ(state->apiKey(), QString());
    // The store was read and holds no key: empty but known, unlike after a read that failed.
    EXPECT_TRUE(state->isApiKeyKnown());
    EXPECT_FALSE(state->isGenerating());
    EXPECT_TRUE(state->isNetworkConnected());
    ASSERT_NE(state->doubleTapService(), nullptr);
    EXPECT_TRUE(monitor.isRunning());
    // Loading the defaults must not send them to the user document.
    EXPECT_TRUE(accounts.singleWrites.isEmpty());
}

TEST_F(AppStateTest, SavedSettingsLoadBackIncludingListsOfOneName)
{
    // Lists that an ini file can easily confuse: no names, one name, one empty name, and a name
    // with a comma, the separator of lists in that format. Each must come back exactly, so an
    // empty list and a list of one empty name stay different.
    const QList<QStringList> nameLists { {}, { QStringLiteral("太郎") }, { QString() },
        { QStringLiteral("Taro"), QStringLiteral("山田, 太郎") } };
    for (const QStringList& names : nameLists) {
        auto state = make();
        state->setUserNames(names);
        state->setReplyTone(QStringLiteral("askEachTime"));
        state->setTriggerKey(TriggerKey::option);
        state->setCustomPrompt(QStringLiteral("敬語で\n短く"));
        state->setSelectedLanguage(AppLanguage::chinese);
        state->setSoundEnabled(false);
        state->setSelectedSound(CompletionSound::submarine);
        state->saveSettings();

        AppDependencies deps;
        // Declared before `loaded`, which points to it, so that it is destroyed later. The new
        // state reads the copy and can know the values only from what saveSettings() wrote.
        auto reopened = reopenedSettings();
        deps.settings = reopened.get();
        deps.accounts = &accounts;
        deps.network = &network;
        AppState loaded(std::move(deps));
        EXPECT_EQ(loaded.userNames(), names) << names.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(loaded.replyTone(), QStringLiteral("askEachTime"));
        EXPECT_EQ(loaded.triggerKey(), TriggerKey::option);
        EXPECT_EQ(loaded.customPrompt(), QStringLiteral("敬語で\n短く"));
        EXPECT_EQ(loaded.selectedLanguage(), AppLanguage::chinese);
        EXPECT_FALSE(loaded.soundEnabled());
        EXPECT_EQ(loaded.selectedSound(), CompletionSound::submarine);
    }
}

// Values are matched exactly: "english" is not the stored form "English", and "Meta" and "Beep"
// name no known key or sound. The load falls back to the default for that one setting and still
// takes the valid ones, such as soundEnabled.
TEST_F(AppStateTest, StoredValuesOfTheWrongKindKeepTheirDefaults)
{
    settings.setValue(QStringLiteral("selectedLanguage"), QStringLiteral("english")); // wrong case
    settings.setValue(QStringLiteral("triggerKey"), QStringLiteral("Meta"));
    settings.setValue(QStringLiteral("selectedSound"), QStringLiteral("Beep"));
    settings.setValue(QStringLiteral("replyTone"), QString()); // kept as it is, not checked
    settings.setValue(QStringLiteral("soundEnabled"), false);
    // Set to something other than the default, so the check below shows that loading sets the
    // language of LocalizationService itself.
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);

    auto state = make();
    EXPECT_EQ(state->selectedLanguage(), AppLanguage::japanese);
    EXPECT_EQ(LocalizationService::shared().currentLanguage(), AppLanguage::japanese);
    EXPECT_EQ(state->triggerKey(), TriggerKey::control);
    EXPECT_EQ(state->selectedSound(), CompletionSound::glass);
    EXPECT_EQ(state->replyTone(), QString());
    EXPECT_FALSE(state->soundEnabled());
}

// Shows the different rules for empty fields: an empty tone is skipped and gets no log line, while
// an empty prompt replaces the local one. Changed values also reach LocalizationService and the
// double-tap service.
TEST_F(AppStateTest, UserDocumentIsAppliedFieldByFieldAndSaved)
{
    auto state = make();
    // Without a local prompt the empty one from the record would make no visible difference.
    state->setCustomPrompt(QStringLiteral("local prompt"));
    UserData record = userRecord();
    record.selectedLanguage = QStringLiteral("English");
    record.replyTone = QString(); // empty tone: ignored
    record.userNames = QStringList { QStringLiteral("Taro"), QStringLiteral("太郎") };
    record.customPrompt = QString(); // empty prompt: applied
    record.triggerKey = QStringLiteral("Option");

    AppLogCapture log;
    state->applyUserData(record);
    EXPECT_EQ(state->selectedLanguage(), AppLanguage::english);
    EXPECT_EQ(LocalizationService::shared().currentLanguage(), AppLanguage::english);
    EXPECT_EQ(state->replyTone(), QStringLiteral("polite"));
    EXPECT_EQ(state->userNames(), (QStringList { QStringLiteral("Taro"), QStringLiteral("太郎") }));
    EXPECT_EQ(state->customPrompt(), QString());
    EXPECT_EQ(state->triggerKey(), TriggerKey::option);
    EXPECT_EQ(state->doubleTapService()->triggerKey, TriggerKey::option);
    EXPECT_FALSE(state->isLoadingFromFirestore());
    EXPECT_EQ(log.lines(),
        (QStringList {
            QStringLiteral("📥 Firestoreから設定を読み込み中..."),
            QStringLiteral("  - 表示言語: English"),
            QStringLiteral("  - ユーザー名: [\"Taro\", \"太郎\"]"),
            QStringLiteral("  - カスタムプロンプト: ..."),
            QStringLiteral("  - トリガーキー: Option"),
            QStringLiteral("✅ Firestoreからの設定読み込み完了"),
        }));
    // Applying never writes back to the document, but always saves locally.
    EXPECT_TRUE(accounts.singleWrites.isEmpty());
    EXPECT_TRUE(accounts.fieldWrites.isEmpty());
    // The test never calls saveSettings(), so what the copy holds was saved by applyUserData().
    auto reopened = reopenedFile();
    EXPECT_EQ(reopened->value(QStringLiteral("triggerKey")).toString(), QStringLiteral("Option"));
    EXPECT_EQ(reopened->value(QStringLiteral("selectedLanguage")).toString(), QStringLiteral("English"));
}

// Two values are unknown and three equal the current ones, so only the opening and closing log
// lines remain.
TEST_F(AppStateTest, UnknownValuesInTheDocumentAreIgnoredAndEqualOnesLogNothing)
{
    auto state = make();
    UserData record = userRecord();
    record.selectedLanguage = QStringLiteral("Deutsch");
    record.triggerKey = QStringLiteral("Hyper");
    record.replyTone = QStringLiteral("polite");
    record.userNames = QStringList {};
    record.customPrompt = QString();
    AppLogCapture log;
    state->applyUserData(record);
    EXPECT_EQ(state->selectedLanguage(), AppLanguage::japanese);
    EXPECT_EQ(state->triggerKey(), TriggerKey::control);
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("📥 Firestoreから設定を読み込み中..."),
            QStringLiteral("✅ Firestoreからの設定読み込み完了") }));
}

// The tone change emits replyToneChanged while applyUserData() is still running, and the connected
// lambda calls it again. That inner call must return without effect, so the prompt stays empty;
// otherwise two records would mix.
TEST_F(AppStateTest, ARecordArrivingWhileOneIsAppliedIsDropped)
{
    auto state = make();
    UserData nested = userRecord();
    nested.customPrompt = QStringLiteral("nested");
    QObject::connect(state.get(), &AppState::replyToneChanged, state.get(), [&] { state->applyUserData(nested); });
    UserData record = userRecord();
    record.replyTone = QStringLiteral("casual");
    state->applyUserData(record);
    EXPECT_EQ(state->replyTone(), QStringLiteral("casual"));
    EXPECT_EQ(state->customPrompt(), QString());
    // The next record is applied normally.
    state->applyUserData(nested);
    EXPECT_EQ(state->customPrompt(), QStringLiteral("nested"));
}

TEST_F(AppStateTest, PublishedRecordsAreAppliedInALaterTurnOfTheEventLoop)
{
    auto state = make();
    UserData record = userRecord();
    record.replyTone = QStringLiteral("business");
    accounts.publish(record);
    EXPECT_EQ(state->replyTone(), QStringLiteral("polite")); // not inside the publisher's call
    EXPECT_TRUE(TestUtils::waitUntil([&] { return state->replyTone() == QStringLiteral("business"); }));
    accounts.publish(std::nullopt); // no record: skipped
    QCoreApplication::processEvents();
    EXPECT_EQ(state->replyTone(), QStringLiteral("business"));
}

// With manual monitoring the test reports the path changes itself. The state may follow in a later
// turn of the event loop, hence the waits.
TEST_F(AppStateTest, NetworkStateIsCopied)
{
    auto state = make();
    network.handlePathUpdate(false);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return !state->isNetworkConnected(); }));
    network.handlePathUpdate(true);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return state->isNetworkConnected(); }));
}

// Tries four ways to change the language, each to a value different from the one before, so a path
// that misses LocalizationService shows up. `how` names the path in the failure message.
TEST_F(AppStateTest, EveryWriteOfTheLanguageReachesLocalization)
{
    auto state = make();
    const auto check = [&](AppLanguage expected, const char* how) {
        EXPECT_EQ(state->selectedLanguage(), expected) << how;
        EXPECT_EQ(LocalizationService::shared().currentLanguage(), expected) << how;
    };
    state->updateLanguage(AppLanguage::english);
    check(AppLanguage::english, "updateLanguage");
    state->setSelectedLanguage(AppLanguage::chinese);
    check(AppLanguage::chinese, "binding");
    UserData record = userRecord();
    record.selectedLanguage = QStringLiteral("日本語");
    state->applyUserData(record);
    check(AppLanguage::japanese, "user document");
    state->setSelectedLanguage(AppLanguage::english);
    state->saveSettings();
    // Only LocalizationService is moved away; the state itself still says English. loadSettings()
    // must therefore pass the language on even when its own value does not change.
    LocalizationService::shared().setCurrentLanguage(AppLanguage::chinese);
    state->loadSettings();
    check(AppLanguage::english, "loadSettings");
}

// Runs first signed out, then signed in with failing writes. Signed out, the local change and the
// language event still happen, but no document write. Signed in, language, tone and trigger key
// are each written as a single field, while the two sound settings are saved only locally.
TEST_F(AppStateTest, UpdateOperationsSaveLogAndWriteTheDocumentOnlyWhenSignedIn)
{
    accounts.loggedIn = false;
    auto state = make();
    state->updateLanguage(AppLanguage::english);
    state->updateReplyTone(QStringLiteral("casual"));
    state->updateTriggerKey(TriggerKey::shift);
    QCoreApplication::processEvents();
    EXPECT_TRUE(accounts.singleWrites.isEmpty());
    EXPECT_EQ(telemetry.lastEvent(QStringLiteral("language_changed")),
        (QJsonObject { { QStringLiteral("old_language"), QStringLiteral("日本語") },
            { QStringLiteral("new_language"), QStringLiteral("English") } }));
    EXPECT_EQ(state->doubleTapService()->triggerKey, TriggerKey::shift);

    accounts.loggedIn = true;
    accounts.writeFailure = QuiblyError(QStringLiteral("FIRFirestoreErrorDomain"), 14, QStringLiteral("unavailable"));
    AppLogCapture log;
    state->updateLanguage(AppLanguage::chinese);
    state->updateReplyTone(QStringLiteral("casual")); // unchanged still counts
    state->updateTriggerKey(TriggerKey::fn);
    state->updateSoundEnabled(false);
    state->updateSelectedSound(CompletionSound::hero);
    // Five updates, three writes. The fake records a write even though it is set to fail.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return accounts.singleWrites.size() == 3; }));
    EXPECT_EQ(accounts.singleWrites,
        (QList<std::pair<QString, QString>> { { QStringLiteral("selectedLanguage"), QStringLiteral("中文") },
            { QStringLiteral("replyTone"), QStringLiteral("casual") },
            { QStringLiteral("triggerKey"), QStringLiteral("Fn") } }));
    EXPECT_EQ(telemetry.lastEvent(QStringLiteral("tone_changed")),
        (QJsonObject { { QStringLiteral("old_tone"), QStringLiteral("casual") },
            { QStringLiteral("new_tone"), QStringLiteral("casual") } }));
    // The failures come back in later turns; only after them is the log complete.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The failed writes are dropped silently; only the sound lines are logged.
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("🔊 サウンド設定を更新: OFF"),
            QStringLiteral("🔊 サウンド種類を更新: ") + displayName(CompletionSound::hero) }));
    auto reopened = reopenedFile();
    EXPECT_EQ(reopened->value(QStringLiteral("selectedSound")).toString(), QStringLiteral("Hero"));
    EXPECT_EQ(reopened->value(QStringLiteral("soundEnabled")).toBool(), false);
}

// The fake collects the whole save as one call with the fields and a log text. A failing save is
// logged and leaves the local values as they were.
TEST_F(AppStateTest, SaveAllSettingsToCloudWritesTheFiveSyncedFieldsOrLogsTheFailure)
{
    auto state = make();
    state->setUserNames({ QStringLiteral("Taro") });
    state->setCustomPrompt(QStringLiteral("短く"));
    TestUtils::await(state->saveAllSettingsToCloud());
    ASSERT_EQ(accounts.fieldWrites.size(), 1);
    const auto& [fields, logText] = accounts.fieldWrites.first();
    EXPECT_EQ(logText, QStringLiteral("全設定を一括更新"));
    // The expected names are in alphabetical order, the order in which keys() lists them.
    EXPECT_EQ(fields.keys(),
        (QStringList { QStringLiteral("customPrompt"), QStringLiteral("replyTone"), QStringLiteral("selectedLanguage"),
            QStringLiteral("triggerKey"), QStringLiteral("userNames") }));
    EXPECT_EQ(fields.constFind(QStringLiteral("userNames"))->value(),
        cloud::Value(cloud::ValueList { QStringLiteral("Taro") }));
    // Language and trigger key were not set in this test, so their defaults are sent too.
    EXPECT_EQ(fields.constFind(QStringLiteral("selectedLanguage"))->value(), cloud::Value(QStringLiteral("日本語")));
    EXPECT_EQ(fields.constFind(QStringLiteral("triggerKey"))->value(), cloud::Value(QStringLiteral("Control")));

    accounts.writeFailure
        = QuiblyError(QStringLiteral("UserServiceError"), 1, QStringLiteral("ユーザーデータがありません"));
    AppLogCapture log;
    TestUtils::await(state->saveAllSettingsToCloud());
    EXPECT_EQ(log.lines(), QStringList { QStringLiteral("❌ Firestoreへの設定保存エラー: ユーザーデータがありません") });
    EXPECT_EQ(state->customPrompt(), QStringLiteral("短く"));
}

// --- the API key -----------------------------------------------------------------------

TEST_F(AppStateTest, TheKeyComesFromTheSecretStoreUnlessTheEnvironmentGivesOne)
{
    // Has to be in the store before make(), because the state reads it on start.
    secrets.entries.insert(apiKeyEntry, QStringLiteral("stored-key"));
    auto fromStore = make();
    EXPECT_TRUE(TestUtils::waitUntil([&] { return fromStore->apiKey() == QStringLiteral("stored-key"); }));

    // Counts from zero again, so the check below concerns the second state only.
    secrets.calls = 0;
    auto fromEnvironment = make(QStringLiteral("environment-key"));
    EXPECT_EQ(fromEnvironment->apiKey(), QStringLiteral("environment-key"));
    EXPECT_EQ(secrets.calls, 0);
    // Saving never copies the environment's key into the store.
    fromEnvironment->saveSettings();
    QCoreApplication::processEvents();
    EXPECT_EQ(secrets.entries.value(apiKeyEntry), QStringLiteral("stored-key"));
}

TEST_F(AppStateTest, SavingWritesTheKeyOnlyWhenItChangedAndNeverEmpty)
{
    secrets.entries.insert(apiKeyEntry, QStringLiteral("stored-key"));
    auto state = make();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return state->apiKey() == QStringLiteral("stored-key"); }));
    // `calls` counts reads and writes together, so the count after loading is the baseline for
    // telling whether a save reached the store.
    const int readCalls = secrets.calls;

    state->saveSettings(); // nothing edited
    state->setApiKey(QStringLiteral("stored-key"));
    state->saveSettings(); // edited to the same value
    state->setApiKey(QString());
    state->saveSettings(); // an empty key never erases the stored one
    // A write would come in a later turn, so a few turns pass before the count is compared.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(secrets.calls, readCalls);
    EXPECT_EQ(secrets.entries.value(apiKeyEntry), QStringLiteral("stored-key"));

    state->setApiKey(QStringLiteral("new-key"));
    state->saveSettings();
    EXPECT_TRUE(TestUtils::waitUntil([&] { return secrets.entries.value(apiKeyEntry) == QStringLiteral("new-key"); }));
    state->saveSettings();
    QCoreApplication::processEvents();
    // One write for the new key; the second save finds nothing changed.
    EXPECT_EQ(secrets.calls, readCalls + 1);
}

// When the read fails, the state cannot tell whether the store holds a key. It marks the key as
// unknown and does not save a typed one, since that could replace an entry it has never seen.
TEST_F(AppStateTest, AKeyThatCouldNotBeReadIsNeverOverwritten)
{
    secrets.entries.insert(apiKeyEntry, QStringLiteral("stored-key"));
    secrets.setStalled(true, std::chrono::milliseconds(20));
    AppLogCapture log;
    auto state = make();
    QSignalSpy finished(state.get(), &AppState::apiKeyLoadFinished);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(state->isApiKeyKnown());
    EXPECT_EQ(state->apiKey(), QString());
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "⚠️ キーチェーンからAPIキーを読み込めませんでした: Secret store timed out")));

    // The store answers again, so a write would now succeed; that none is made is the state's own
    // decision.
    secrets.setStalled(false);
    const int calls = secrets.calls;
    state->setApiKey(QStringLiteral("typed-key"));
    state->saveSettings();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(secrets.calls, calls);
    EXPECT_EQ(secrets.entries.value(apiKeyEntry), QStringLiteral("stored-key"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "⚠️ APIキーを保存しませんでした: キーチェーンの内容を確認できません")));
    // The warning must not reveal the key itself.
    EXPECT_FALSE(log.text().contains(QStringLiteral("typed-key")));
}
