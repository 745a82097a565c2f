/*
 * Checks that the launch-at-login default is applied once per settings file, whether the switch
 * succeeds or fails, and that a reopen restores windows when none is showing. Short-lived
 * delegates stand for successive launches; what carries over between them is the settings file in
 * the fixture's temporary folder, new for each case. Log lines are captured only in the blocks
 * that compare them.
 */
#include "app/AppSettings.h"
#include "app/startup/AppDelegate.h"
#include "platform/desktop/LaunchAtLoginAutostart.h"
#include "support/AppLogCapture.h"
#include "support/fakes/LaunchAtLoginFake.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QString flagKey = QStringLiteral("hasSetLaunchAtLoginDefault");

class StartupDelegateTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    // QSettings cannot be copied; returning the temporary builds it directly in the caller's
    // variable.
    QSettings settings() { return QSettings(path(), QSettings::IniFormat); }

    // Has to stay declared before appSettings: members are initialized in declaration order, and
    // path() reads dir.
    QTemporaryDir dir;
    // What the delegate keeps its flag in; `store` in each case reads the same file.
    AppSettings appSettings { path() };
};

TEST_F(StartupDelegateTest, FirstLaunchSwitchesLaunchAtLoginOnOnce)
{
    LaunchAtLoginFake launch;
    QSettings store = settings();
    {
        AppLogCapture log;
        AppDelegate delegate(launch, appSettings);
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(log.lines(),
            (QStringList { QStringLiteral("📱 applicationDidFinishLaunching"),
                QStringLiteral("✅ ログイン時に自動起動をデフォルトで有効化しました") }));
    }
    EXPECT_TRUE(launch.enabled);
    EXPECT_TRUE(store.value(flagKey).toBool());

    // The user switches it off; later launches leave it off.
    launch.setEnabled(false);
    // Taken after the user's switch-off, so that call cannot disturb the comparison below: equal
    // counts mean the two later launches changed nothing.
    const int changes = launch.changes;
    for (int i = 0; i < 2; ++i) {
        AppDelegate later(launch, appSettings);
        later.applicationDidFinishLaunching();
    }
    EXPECT_FALSE(launch.enabled);
    EXPECT_EQ(launch.changes, changes);
}

TEST_F(StartupDelegateTest, FailedSwitchStillCountsAsTheFirstStart)
{
    LaunchAtLoginFake launch;
    launch.failing = true;
    QSettings store = settings();
    {
        AppLogCapture log;
        AppDelegate(launch, appSettings).applyLaunchAtLoginDefault();
        EXPECT_EQ(log.lines(),
            QStringList {
                QStringLiteral("⚠️ ログイン時の自動起動を有効にできませんでした") });
    }
    EXPECT_TRUE(store.value(flagKey).toBool());
    AppDelegate(launch, appSettings).applyLaunchAtLoginDefault();
    // The failed attempt is the one change counted; the second delegate finds the flag set and
    // does not try again.
    EXPECT_EQ(launch.changes, 1);
}

TEST_F(StartupDelegateTest, AutostartEntryIsWrittenOnceAndNeverAgain)
{
    const QString autostart = dir.filePath(QStringLiteral("autostart"));
    LaunchAtLoginAutostart launch(QStringLiteral("/usr/bin/quibly"), autostart);
    QSettings store = settings();
    AppDelegate(launch, appSettings).applyLaunchAtLoginDefault();
    ASSERT_TRUE(QFile::exists(launch.entryPath()));
    EXPECT_TRUE(launch.isEnabled());

    QFile::remove(launch.entryPath()); // switched off in the settings
    // A new object on the same folder, with the entry gone: only the stored flag can keep the
    // second delegate from writing it again.
    LaunchAtLoginAutostart nextLaunch(QStringLiteral("/usr/bin/quibly"), autostart);
    AppDelegate(nextLaunch, appSettings).applyLaunchAtLoginDefault();
    EXPECT_FALSE(QFile::exists(nextLaunch.entryPath()));
}

TEST_F(StartupDelegateTest, ReopenBringsBackHiddenWindowsAndLeavesVisibleOnesAlone)
{
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    LaunchAtLoginFake launch;
    QSettings store = settings();
    AppDelegate delegate(launch, appSettings);

    QWidget main;
    QWidget settingsWindow;
    // No window visible: every one comes back.
    {
        AppLogCapture log;
        EXPECT_TRUE(delegate.applicationShouldHandleReopen({ &main, &settingsWindow }));
        EXPECT_TRUE(log.contains(QStringLiteral("📱 Dockアイコンがクリックされました")));
    }
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(settingsWindow.isVisible());

    // One visible: the hidden one stays hidden.
    settingsWindow.hide();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen({ &main, &settingsWindow }));
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(settingsWindow.isVisible());

    // A minimized window counts as not shown and is restored.
    main.showMinimized();
    settingsWindow.hide();
    // QWidget::isVisible() stays true for a minimized window, so a check of visibility alone would
    // take main for shown and leave it minimized.
    delegate.applicationShouldHandleReopen({ &main });
    EXPECT_FALSE(main.isMinimized());
}

} // namespace
