/*
 * Tests the permission sheet and the check functions beneath it against faked accessibility and
 * notification states. The sheet starts in a checking state, and its first results arrive
 * asynchronously, so most tests wait for isChecking() to turn false before they read rows or press
 * buttons. A test then changes the fake and uses a button to make the sheet notice. The later
 * tests call the check functions without a sheet and compare their log lines and results.
 */
#include "screens/permissions/PermissionRequestView.h"
#include "app/permissions/PermissionChecks.h"
#include "screens/permissions/PermissionRequestRow.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"

#include "support/screens/PermissionTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class PermissionRequestViewTest : public ::testing::Test {
protected:
    // Builds the fake, the sheet and the spy anew, then opens the sheet. The shorter close delay
    // and the spy are set before open(), so that neither the timer nor an early finish gets ahead
    // of them.
    void open(bool accessibility, bool notifications)
    {
        permissions = std::make_unique<PermissionsFake>(accessibility, notifications);
        view = std::make_unique<PermissionRequestView>(*permissions->platform, nullptr);
        view->setCloseDelay(100ms);
        finished = std::make_unique<QSignalSpy>(view.get(), &QDialog::finished);
        view->open();
    }

    X11SessionEnvironment session;
    // The sheet refers to the platform inside this fake and the spy watches the sheet, so they are
    // declared in this order and destroyed in the reverse one.
    std::unique_ptr<PermissionsFake> permissions;
    std::unique_ptr<PermissionRequestView> view;
    std::unique_ptr<QSignalSpy> finished;
};

TEST_F(PermissionRequestViewTest, StartsCheckingWithBothRowsAsking)
{
    permissions = std::make_unique<PermissionsFake>(true, true);
    // Constructed but never opened, so no check result can arrive and the initial state stays
    // readable. Both permissions are granted in the fake, yet the sheet must not claim them before
    // it has checked.
    PermissionRequestView fresh(*permissions->platform, nullptr);
    EXPECT_TRUE(fresh.isChecking());
    EXPECT_FALSE(fresh.hasAccessibility());
    EXPECT_FALSE(fresh.hasNotification());
    EXPECT_FALSE(fresh.checkButton()->isEnabled());
    EXPECT_FALSE(fresh.accessibilityRow()->isGranted());
    EXPECT_FALSE(fresh.notificationRow()->isGranted());
}

TEST_F(PermissionRequestViewTest, BothGrantedShowsDoneAndClosesItselfAfterTheDelay)
{
    // Started before the sheet opens, so the measured time includes the whole close delay and can
    // only be longer than the 100 ms expected below.
    QElapsedTimer clock;
    clock.start();
    open(true, true);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    EXPECT_TRUE(view->hasAccessibility());
    EXPECT_TRUE(view->hasNotification());
    EXPECT_FALSE(view->doneButton()->isHidden());
    EXPECT_TRUE(view->checkButton()->isHidden());
    EXPECT_TRUE(view->laterButton()->isHidden());
    // Done is already offered while the sheet is still up; it goes away by itself only after the
    // delay.
    EXPECT_TRUE(view->isVisible());

    ASSERT_TRUE(TestUtils::waitUntil([&] { return finished->count() == 1; }));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(PermissionRequestViewTest, OneMissingKeepsTheSheetOpen)
{
    open(true, false);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    EXPECT_TRUE(view->accessibilityRow()->isGranted());
    EXPECT_FALSE(view->notificationRow()->isGranted());
    EXPECT_FALSE(view->checkButton()->isHidden());
    EXPECT_TRUE(view->checkButton()->isEnabled());
    EXPECT_FALSE(view->laterButton()->isHidden());
    // Two and a half times the 100 ms close delay, so a sheet that wrongly closed itself would
    // have done so by now.
    QTest::qWait(250);
    EXPECT_EQ(finished->count(), 0);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(PermissionRequestViewTest, CheckButtonSeesAPermissionGrantedMeanwhile)
{
    open(false, true);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    EXPECT_FALSE(view->accessibilityRow()->isGranted());
    // Changes the fake behind the sheet's back. The sheet learns of it only through the check that
    // the click below starts; with notifications already granted, that check completes the pair
    // and the sheet closes.
    permissions->accessibility->busEnabled = true;
    view->checkButton()->click();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return finished->count() == 1; }));
}

TEST_F(PermissionRequestViewTest, LaterClosesWhateverTheState)
{
    open(false, false);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    view->laterButton()->click();
    ASSERT_EQ(finished->count(), 1);
    // First argument of the first recorded signal, the dialog's result code: putting it off counts
    // as a rejection, not as done.
    EXPECT_EQ(finished->at(0).at(0).toInt(), QDialog::Rejected);
}

TEST_F(PermissionRequestViewTest, AccessibilityGrantSwitchesTheBusOnAndShowsItOnTheCheckAfterTheDelay)
{
    open(false, true);
    // Set before the click that starts the delay. 150 ms is short for a test, yet long enough to
    // see the row unchanged in between.
    view->setRecheckDelay(150ms);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    QElapsedTimer clock;
    clock.start();
    view->accessibilityRow()->grantButton()->click();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return permissions->accessibility->enableCalls == 1; }));
    EXPECT_TRUE(permissions->accessibility->busEnabled);
    // Switching the bus on worked, so the desktop's settings must stay closed; they are the
    // fallback when it fails.
    EXPECT_EQ(permissions->settingsOpened, 0);
    // The bus is already on in the fake, but the row shows the result of the last check and not of
    // the request, so it still asks.
    EXPECT_FALSE(view->accessibilityRow()->isGranted());
    EXPECT_TRUE(view->noteLabel()->text().contains(QStringLiteral("再起動")));
    // Nobody presses "権限を確認": the delayed check turns the row green.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return view->accessibilityRow()->isGranted(); }));
    EXPECT_TRUE(view->hasAccessibility());
    EXPECT_GE(clock.elapsed(), 150);
    // The shipped delay is compared as a constant, since the test itself runs with the shorter
    // one.
    EXPECT_EQ(PermissionRequestView::defaultRecheckDelay, 1000ms);
}

// When the bus cannot be switched on here, the desktop's settings open, or the steps show.
TEST_F(PermissionRequestViewTest, AccessibilityGrantFallsBackToTheDesktopSettings)
{
    struct Case {
        bool settingsAvailable;
        QString noteFragment;
    };
    for (const Case& c :
        { Case { true, QStringLiteral("設定を開きました") }, Case { false, QStringLiteral("デスクトップの設定") } }) {
        open(false, true);
        permissions->accessibility->enableFails = true;
        permissions->settingsAvailable = c.settingsAvailable;
        view->accessibilityRow()->grantButton()->click();
        // The counter reaches 1 in both cases, so it marks the attempt and not its success. Which
        // of the two happened shows only in the note.
        ASSERT_TRUE(TestUtils::waitUntil([&] { return permissions->settingsOpened == 1; }));
        EXPECT_TRUE(view->noteLabel()->text().contains(c.noteFragment)) << view->noteLabel()->text().toStdString();
    }
}

TEST_F(PermissionRequestViewTest, DeniedNotificationRequestIsLoggedAndTheRowKeepsItsButton)
{
    open(true, false);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    // Started after the first check, so the line awaited below comes from the click.
    AppLogCapture log;
    view->notificationRow()->grantButton()->click();
    ASSERT_TRUE(TestUtils::waitUntil(
        [&] { return log.contains(QStringLiteral("⚠️ 通知権限: 拒否されました")); }));
    // The row is read once no check is running, so the result is the settled one and not a passing
    // state.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    EXPECT_FALSE(view->notificationRow()->isGranted());
    EXPECT_FALSE(view->notificationRow()->grantButton()->isHidden());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(PermissionRequestViewTest, GrantedNotificationRequestChecksAgainAndCloses)
{
    open(true, false);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !view->isChecking(); }));
    // Authorised in the fake only after the first check, so the row still asks and its button can
    // be pressed. Accessibility was granted from the start, so this one grant lets the sheet
    // close.
    permissions->notifier->setAuthorized(true);
    view->notificationRow()->grantButton()->click();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return finished->count() == 1; }));
    EXPECT_TRUE(view->hasNotification());
}

TEST(PermissionChecksTest, NotificationResultLogLines)
{
    struct Case {
        bool granted;
        std::optional<QString> error;
        QString line;
    };
    // A grant wins over an error text, which is then left out. Without a grant, an error is
    // appended to its own message, and no error means a plain refusal.
    const Case cases[] = {
        { true, std::nullopt, QStringLiteral("✅ 通知権限: 許可済み") },
        { true, QStringLiteral("ignored"), QStringLiteral("✅ 通知権限: 許可済み") },
        { false, std::nullopt, QStringLiteral("⚠️ 通知権限: 拒否されました") },
        { false, QStringLiteral("サーバーがありません"),
            QStringLiteral("⚠️ 通知権限エラー: サーバーがありません") },
    };
    for (const Case& c : cases) {
        AppLogCapture log;
        logNotificationAuthorizationResult(c.granted, c.error);
        // Comparing the whole list also rules out a second line.
        EXPECT_EQ(log.lines(), QStringList { c.line });
    }
}

TEST(PermissionChecksTest, AccessibilityCheckLogsAndNeverSwitchesAnythingOn)
{
    struct Case {
        bool busEnabled;
        bool extensions;
        QString line;
    };
    // The bus and the input extensions are both needed: either one missing gives the same warning.
    const Case cases[] = {
        { true, true, QStringLiteral("✅ アクセシビリティ権限: 許可済み") },
        { false, true, QStringLiteral("⚠️ アクセシビリティ権限: 許可が必要です") },
        { true, false, QStringLiteral("⚠️ アクセシビリティ権限: 許可が必要です") },
    };
    for (const Case& c : cases) {
        AccessibilityStatusFake status;
        status.busEnabled = c.busEnabled;
        status.inputExtensions = c.extensions;
        AppLogCapture log;
        TestUtils::await(checkAccessibilityPermission(status));
        EXPECT_EQ(log.lines(), QStringList { c.line });
        // A check may only look. The call counter and the unchanged bus flag show that it does not
        // try to repair what it finds missing.
        EXPECT_EQ(status.enableCalls, 0);
        EXPECT_EQ(status.busEnabled, c.busEnabled);
    }
}

TEST(PermissionChecksTest, NotificationAuthorizationFollowsTheServer)
{
    NotifierFake notifier;
    notifier.setAuthorized(false);
    EXPECT_FALSE(TestUtils::await(isNotificationAuthorized(notifier)));
    notifier.setAuthorized(true);
    EXPECT_TRUE(TestUtils::await(isNotificationAuthorized(notifier)));
}

TEST(PermissionChecksTest, WaylandWithoutXIsToldApart)
{
    // Kept to be put back at the end, since the environment belongs to the whole process. A null
    // value stands for a variable that was not set, which is then unset again instead of being set
    // to empty.
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    qputenv("DISPLAY", ":0");
    // These tests run on the offscreen platform, which is not XWayland.
    EXPECT_TRUE(isWaylandWithoutX());
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(isWaylandWithoutX());
    qunsetenv("DISPLAY");
    // With neither variable set there is no X display to use, so the answer is true even without a
    // sign of Wayland.
    EXPECT_TRUE(isWaylandWithoutX());
    wayland.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", wayland);
    display.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
}

} // namespace
