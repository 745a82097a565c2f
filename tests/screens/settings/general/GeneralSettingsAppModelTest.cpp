/*
 * Runs the settings tabs on a real AppState and AuthService, with fakes for the secret store, the
 * accounts gateway, the modifier monitor and the cloud. An edit made through a tab or the model
 * lands in AppState, and the tests read it back there, in the ini file and in the writes the
 * accounts fake has recorded. Changes that start in AppState are read off the widgets instead.
 * Bulk cloud writes pass through the model's sync queue, so they are read only once that queue is
 * idle.
 */
#include "app/AppSettings.h"
#include "app/telemetry/AppTelemetry.h"
#include "support/screens/AuthScreenCloud.h"

#include "app/AppState.h"
#include "app/network/NetworkService.h"
#include "common/LocalizationService.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/general/GeneralSettingsAppModel.h"
#include "screens/settings/general/GeneralSettingsSyncQueue.h"
#include "screens/settings/general/GeneralSettingsView.h"
#include "screens/settings/general/GeneralTabs.h"
#include "screens/settings/general/PromptEditorSection.h"
#include "screens/settings/general/ReplySettingsNames.h"
#include "screens/settings/shortcuts/ShortcutSettingsView.h"
#include "services/AuthService.h"
#include "support/AppStateTestSupport.h"
#include "support/TestUtils.h"
#include "support/fakes/ModifierMonitorFake.h"
#include "support/fakes/SecretStoreFake.h"

#include "screens/settings/general/NameTextField.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The tabs on the application's own AppState and account service (in-memory cloud).
namespace {

// Member order matters. The directory comes first because both settings objects take their path
// from it, and the fakes come before appState, which holds pointers to them and is therefore
// destroyed earlier than they are.
class GeneralSettingsAppModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language lives in a process-wide singleton, and the texts expected below, such as
        // the badge's, are Japanese.
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.secretStore = &secrets;
        deps.accounts = &accounts;
        deps.network = &network;
        deps.modifierMonitor = &monitor;
        appState = std::make_unique<AppState>(std::move(deps));
        // The account has to be signed in before initialize() runs, so that the service finds a
        // session to pick up. The login may show up later, hence the wait; if it never does, the
        // fatal assertion in SetUp() keeps the test body from running.
        cloud.createAccountSignedIn(QStringLiteral("taro@example.com"), QStringLiteral("secret-pw"));
        auth = std::make_unique<AuthService>(cloud.services(), std::make_shared<AppTelemetry>());
        auth->initialize();
        ASSERT_TRUE(TestUtils::waitUntil([&] { return auth->isLoggedIn(); }));
        // The model is a child of appState, which deletes it, so the fixture must not. The wiring
        // test below also relies on finding it among the direct children.
        model = new GeneralSettingsAppModel(*appState, *auth, appState.get());
    }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    QTemporaryDir dir;
    // Opens the same ini path as appSettings, so a test can sync the file and read back what was
    // saved.
    QSettings settings { dir.filePath(QStringLiteral("Quibly.ini")), QSettings::IniFormat };
    AppSettings appSettings { dir.filePath(QStringLiteral("Quibly.ini")) };
    SecretStoreFake secrets;
    AccountsGatewayFake accounts;
    NetworkService network { NetworkService::Monitoring::manual };
    ModifierMonitorFake monitor;
    TelemetryCapture telemetry;
    AuthScreenCloud cloud;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<AuthService> auth;
    GeneralSettingsAppModel* model = nullptr;
};

} // namespace

TEST_F(GeneralSettingsAppModelTest, EditsReachAppStateTheLocalSettingsAndTheCloudInOrder)
{
    EXPECT_EQ(model->currentUserEmail(), QStringLiteral("taro@example.com"));
    PromptEditorSection prompt(*model);
    // The three edits follow each other without a return to the event loop, as very fast typing
    // would.
    for (const QString& text : { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc") })
        ASSERT_TRUE(prompt.setCustomPrompt(text));
    ReplySettingsNames names(*model);
    // Setting the text from code emits no textEdited, so the signal is raised by hand. The section
    // takes the name from the signal's argument and trims it: " Taro " is stored as "Taro".
    emit names.nameField()->textEdited(QStringLiteral(" Taro "));
    names.addName();

    EXPECT_EQ(appState->customPrompt(), QStringLiteral("abc"));
    EXPECT_EQ(appState->userNames(), QStringList { QStringLiteral("Taro") });
    settings.sync();
    // A new QSettings object reads the value, so the check does not depend on what the section or
    // model still holds.
    EXPECT_EQ(QSettings(settings.fileName(), QSettings::IniFormat).value(QStringLiteral("customPrompt")).toString(),
        QStringLiteral("abc"));

    ASSERT_TRUE(TestUtils::waitUntil([&] { return !model->syncQueue().isWriting(); }));
    ASSERT_FALSE(accounts.fieldWrites.isEmpty());
    // Three prompts and one name make four edits, yet at most two writes may result: the first,
    // and one follow-up for what was asked while it ran.
    EXPECT_LE(accounts.fieldWrites.size(), 2);
    const cloud::FieldUpdates& last = accounts.fieldWrites.last().first;
    ASSERT_TRUE(last.contains(UserData::Key::customPrompt));
    // string() gives a pointer, so it is checked before it is dereferenced; the last write must
    // hold the final prompt, not an earlier one.
    const QString* storedPrompt = last.find(UserData::Key::customPrompt)->value().string();
    ASSERT_NE(storedPrompt, nullptr);
    EXPECT_EQ(*storedPrompt, QStringLiteral("abc"));
    EXPECT_EQ(accounts.fieldWrites.last().second, QStringLiteral("全設定を一括更新"));
}

TEST_F(GeneralSettingsAppModelTest, AppStateChangesReachTheTabsWithoutBeingSavedAgain)
{
    ShortcutSettingsView shortcuts(*model);
    // The change is made on AppState, not through the model, so the badge can only follow by a
    // notification.
    appState->updateTriggerKey(TriggerKey::command);
    EXPECT_EQ(shortcuts.badge()->text(), QStringLiteral("Super × 2回"));

    PromptEditorSection prompt(*model);
    // Counted after the trigger key change, so that only the prompt change below is measured.
    const int writesBefore = static_cast<int>(accounts.fieldWrites.size());
    appState->setCustomPrompt(QStringLiteral("from elsewhere"));
    EXPECT_EQ(prompt.editor()->toPlainText(), QStringLiteral("from elsewhere"));
    // Gives a write that was wrongly requested the chance to start; without this the unchanged
    // count would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(accounts.fieldWrites.size(), writesBefore);

    model->showOnboarding();
    EXPECT_TRUE(appState->shouldShowOnboarding());
}

TEST_F(GeneralSettingsAppModelTest, SigningOutUpdatesTheAccount)
{
    int changes = 0;
    QObject::connect(model, &GeneralSettingsModel::accountChanged, [&] { ++changes; });
    // Nothing waits here: the login and the email must be gone by the time signOut() returns. The
    // number of notifications is left open, as long as there is at least one.
    model->signOut();
    EXPECT_FALSE(model->isLoggedIn());
    EXPECT_FALSE(model->currentUserEmail().has_value());
    EXPECT_GT(changes, 0);
}

TEST_F(GeneralSettingsAppModelTest, TheApplicationsTabsAppearInTheSettingsWindow)
{
    // The fixture has already parented its model to appState, so appServices() must find that one.
    // If it built its own, a second direct child would show up in the count below.
    const GeneralTabServices services = GeneralTabs::appServices(*appState, *auth, nullptr, nullptr);
    // One model per AppState, whichever window asks.
    EXPECT_EQ(GeneralTabs::appServices(*appState, *auth, nullptr, nullptr).model, services.model);
    EXPECT_EQ(services.model, model);
    EXPECT_EQ(appState->findChildren<GeneralSettingsAppModel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "the fixture's model is the one the application's wiring uses";

    SettingsView view(GeneralTabs::factories(services));
    // qobject_cast gives null for a view of another class, so this tells which factory built the
    // tab.
    EXPECT_NE(qobject_cast<GeneralSettingsView*>(view.currentTabView()), nullptr);
    view.selectTab(SettingsTab::shortcuts);
    EXPECT_NE(qobject_cast<ShortcutSettingsView*>(view.currentTabView()), nullptr);
}

TEST_F(GeneralSettingsAppModelTest, ASettingReachedByItsKeyIsReadSavedAndWrittenLikeItsOwnUpdate)
{
    QSignalSpy changes(model, &GeneralSettingsModel::settingChanged);
    EXPECT_EQ(model->setting(UserSettings::triggerKey), TriggerKey::control);

    // One call has to reach the stored value, the running double-tap service, the change signal,
    // the ini file and the cloud. Each is checked separately, since any one could be missed while
    // the others work.
    model->updateSetting(UserSettings::triggerKey, TriggerKey::shift);
    EXPECT_EQ(appState->triggerKey(), TriggerKey::shift);
    EXPECT_EQ(appState->doubleTapService()->triggerKey, TriggerKey::shift);
    EXPECT_EQ(model->setting(UserSettings::triggerKey), TriggerKey::shift);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("triggerKey"));
    settings.sync();
    EXPECT_EQ(QSettings(settings.fileName(), QSettings::IniFormat).value(QStringLiteral("triggerKey")).toString(),
        QStringLiteral("Shift"));
    ASSERT_FALSE(accounts.singleWrites.isEmpty());
    // A single setting is recorded as a key and value pair, apart from the bulk writes, and the
    // enum travels as the text "Shift".
    EXPECT_EQ(accounts.singleWrites.last(), std::make_pair(QStringLiteral("triggerKey"), QStringLiteral("Shift")));

    // A setting that stays on this device is saved and never written to the document.
    const qsizetype writes = accounts.fieldWrites.size();
    model->updateSetting(UserSettings::soundEnabled, false);
    EXPECT_FALSE(appState->soundEnabled());
    EXPECT_EQ(accounts.fieldWrites.size(), writes);
}
