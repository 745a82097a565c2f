/*
 * Checks how MainWindowScenes creates, shows and reuses the main window and the settings window.
 * The fixture supplies the scenes with in-memory cloud services, fakes and settings files in a
 * temporary directory, and puts the process-wide updater and permission platform in place before a
 * test body runs. Each test then builds its own scenes object, opens windows through it or through
 * an AppState signal, and looks at the resulting widgets. Tests that need another shared service
 * or a compositor set it up before the scenes that use it.
 */
#include "screens/main/MainWindowScenes.h"
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/update/SparkleUpdater.h"
#include "cloud/CloudServices.h"
#include "screens/auth/AuthView.h"
#include "screens/main/MainWindow.h"
#include "screens/permissions/PermissionsSettingsView.h"
#include "screens/settings/FeedbackSettingsView.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/SettingsWindow.h"
#include "screens/settings/general/ToneHelpButton.h"
#include "services/AuthService.h"
#include "services/FeedbackService.h"
#include "support/TestUtils.h"
#include "support/fakes/CompositorStatusFake.h"

#include "support/AppStateTestSupport.h"
#include "support/screens/PermissionTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainWindowScenesTest : public ::testing::Test {
protected:
    // The shared objects go in first and the sign-in service is initialised last, so a test body
    // starts with everything the windows look up already present.
    MainWindowScenesTest()
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
        // No feed: the updater the main window starts makes no network request here.
        SparkleUpdater::Environment updater;
        updater.settingsPath = dir.filePath(QStringLiteral("updater.ini"));
        SparkleUpdater::installShared(std::make_unique<SparkleUpdater>(updater));
        // Ownership of the platform moves out of the fake here, so permissions.platform is empty
        // for the rest of the test.
        PermissionChecksPlatform::installShared(std::move(permissions.platform));
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.accounts = &accounts;
        appState = std::make_unique<AppState>(std::move(deps));
        auth.initialize();
    }
    ~MainWindowScenesTest() override
    {
        // The shared slots outlive the fixture. They are emptied here, before the members go, so
        // that the next test does not inherit this one's platform or an updater whose settings
        // file sat in the deleted directory.
        PermissionChecksPlatform::installShared(nullptr);
        SparkleUpdater::installShared(nullptr);
    }

    // Declared first and so destroyed last: the settings objects below hold paths inside this
    // directory.
    QTemporaryDir dir;
    QSettings settings;
    AppSettings appSettings { dir.filePath(QStringLiteral("settings.ini")) };
    TelemetryCapture telemetry;
    PermissionsFake permissions { true, true };
    AccountsGatewayFake accounts;
    // Built in the constructor body from pointers to appSettings and accounts. Being declared
    // after both, it is destroyed before them.
    std::unique_ptr<AppState> appState;
    std::shared_ptr<cloud::CloudServices> cloud = cloud::CloudServices::createInMemory();
    // Takes a reference to the cloud object above, so the two declarations must keep this order.
    AuthService auth { *cloud, std::make_shared<AppTelemetry>() };
};

TEST_F(MainWindowScenesTest, MainWindowOpensOnTheLoginScreen)
{
    MainWindowScenes scenes(*appState, auth, nullptr, nullptr);
    scenes.showMainWindow();
    EXPECT_TRUE(scenes.mainWindow()->isVisible());
    EXPECT_NE(qobject_cast<AuthView*>(scenes.mainWindow()->content()->currentScreen()), nullptr);
    // The list holds just the main window, because the settings window is not created until
    // something asks for it.
    EXPECT_EQ(scenes.windows(), QList<QWidget*> { scenes.mainWindow() });
    EXPECT_EQ(scenes.settingsWindow(), nullptr);
}

TEST_F(MainWindowScenesTest, SettingsWindowOpensByShortcutAndOnRequestWithThePermissionsTab)
{
    MainWindowScenes scenes(*appState, auth, nullptr, nullptr);
    scenes.showMainWindow();
    EXPECT_EQ(scenes.settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QApplication::setActiveWindow(scenes.mainWindow());
    // The key press below has to trigger a window shortcut, which Qt matches only in the active
    // window, so activation is awaited first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(scenes.mainWindow()));
    QTest::keyClick(scenes.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(scenes.settingsWindow(), nullptr);
    EXPECT_TRUE(scenes.settingsWindow()->isVisible());
    auto* view = scenes.settingsWindow()->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), SettingsTab::general);
    view->selectTab(SettingsTab::permissions);
    EXPECT_NE(qobject_cast<PermissionsSettingsView*>(view->currentTabView()), nullptr);

    // Closed, then asked for by the reply pipeline (nobody signed in): the same window again.
    QWidget* window = scenes.settingsWindow();
    window->close();
    // Emitting the signal by hand stands in for the pipeline and exercises only the connection
    // from AppState to the scenes.
    emit appState->showSettingsWindowRequested();
    // Comparing with the old pointer shows that closing hid the window without deleting it.
    EXPECT_EQ(scenes.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(scenes.windows(), (QList<QWidget*> { scenes.mainWindow(), window }));
}

// Closing the window drops what was in it: it opens again on the general tab, with fresh tabs.
TEST_F(MainWindowScenesTest, ReopenedSettingsWindowStartsAfreshOnTheGeneralTab)
{
    // Installed before the feedback tab is built. The inner block below ends the scenes and their
    // tabs before the service is removed again.
    FeedbackService::installShared(
        std::make_unique<FeedbackService>(*cloud, QStringLiteral("1.0.0"), std::make_shared<AppTelemetry>()));
    {
        MainWindowScenes scenes(*appState, auth, nullptr, nullptr);
        scenes.showSettingsWindow();
        SettingsWindow* window = scenes.settingsWindow();
        ASSERT_NE(window, nullptr);
        window->settingsView()->selectTab(SettingsTab::feedback);
        auto* feedback = qobject_cast<FeedbackSettingsView*>(window->settingsView()->currentTabView());
        ASSERT_NE(feedback, nullptr);
        feedback->editor()->setPlainText(QStringLiteral("unsent draft"));
        // A QPointer turns null when its object is deleted, so it can report the end of the old
        // tab without touching freed memory.
        QPointer<FeedbackSettingsView> draft = feedback;

        window->close();
        scenes.showSettingsWindow();
        EXPECT_EQ(scenes.settingsWindow(), window);
        EXPECT_EQ(window->settingsView()->selectedTab(), SettingsTab::general);
        EXPECT_TRUE(window->settingsView()->isVisible());
        // The deletion may come only once the event loop runs, hence a wait and not a direct
        // check.
        EXPECT_TRUE(TestUtils::waitUntil([&] { return draft.isNull(); })) << "the old tab goes with the old view";
        window->settingsView()->selectTab(SettingsTab::feedback);
        feedback = qobject_cast<FeedbackSettingsView*>(window->settingsView()->currentTabView());
        ASSERT_NE(feedback, nullptr);
        EXPECT_TRUE(feedback->content().isEmpty());
    }
    FeedbackService::installShared(nullptr);
}

} // namespace

// The desktop's compositor query made at start-up reaches the tone explanation of the
// Settings window's general tab.
TEST_F(MainWindowScenesTest, ToneHelpOfTheSettingsWindowAsksTheGivenCompositor)
{
    // Declared before the scenes, which receive a pointer to it, so it is destroyed after them.
    CompositorStatusFake compositor(true);
    MainWindowScenes scenes(*appState, auth, nullptr, nullptr, &compositor);
    scenes.showSettingsWindow();
    auto* help = scenes.settingsWindow()->findChild<ToneHelpButton*>();
    ASSERT_NE(help, nullptr);
    help->setShowingPopover(true);
    ASSERT_NE(help->popover(), nullptr);
    // The number of queries is left open; one is enough to show that the popover asked this object
    // and not the real desktop.
    EXPECT_GT(compositor.queries, 0);
    EXPECT_TRUE(help->popover()->isRounded());
    help->setShowingPopover(false);
}
