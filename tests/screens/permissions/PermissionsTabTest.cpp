/*
 * Drives the permissions view against fake platform services and checks how each row turns
 * permission state into a granted label or a grant button. Tests get their view from show(), which
 * first puts a new fake in the fixture, then click a grant or refresh button. The view learns of
 * changes asynchronously, so tests poll with waitUntil or count refreshFinished signals before
 * they judge the result. The fake can be changed in mid-test, which is how a grant made outside
 * the view is played out.
 */
#include "common/LocalizationService.h"
#include "screens/permissions/PermissionsSettingsView.h"
#include "screens/permissions/PermissionsTabRow.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"

#include "support/screens/PermissionTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class PermissionsTabTest : public ::testing::Test {
protected:
    // The language lives in one shared object for the whole process, so the last language of a
    // test would otherwise leak into the texts that later tests compare.
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // The view works on the platform object inside the fake, so the fixture keeps the fake while
    // the caller owns the view. A second call destroys the previous fake, so the earlier view must
    // be gone by then, as it is in the language loop below.
    std::unique_ptr<PermissionsSettingsView> show(bool accessibility, bool notifications)
    {
        permissions = std::make_unique<PermissionsFake>(accessibility, notifications);
        auto view = std::make_unique<PermissionsSettingsView>(*permissions->platform, nullptr);
        view->show();
        return view;
    }

    X11SessionEnvironment session;
    std::unique_ptr<PermissionsFake> permissions;
};

TEST_F(PermissionsTabTest, ReadsBothPermissionsWhenItAppears)
{
    auto view = show(true, false);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->accessibilityEnabled(); }));
    EXPECT_FALSE(view->notificationEnabled());
    EXPECT_FALSE(view->accessibilityRow()->grantedLabel()->isHidden());
    EXPECT_TRUE(view->accessibilityRow()->grantButton()->isHidden());
    EXPECT_FALSE(view->notificationRow()->grantButton()->isHidden());
}

TEST_F(PermissionsTabTest, RereadsOnceAfterTheAccessibilityRequest)
{
    auto view = show(false, true);
    // Short enough to keep the test quick, long enough to catch the row before the delayed
    // re-read.
    view->setRecheckDelay(150ms);
    // Notifications start granted, so this turning true shows that the first read has arrived
    // before the click.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->notificationEnabled(); }));
    QElapsedTimer clock;
    clock.start();
    view->accessibilityRow()->grantButton()->click();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return permissions->accessibility->enableCalls == 1; }));
    // The bus is on now, but the row waits for the delayed re-read (unless a busy machine
    // took longer than the delay to get here; the elapsed time is checked below).
    if (clock.elapsed() < 150) {
        EXPECT_FALSE(view->accessibilityEnabled());
    }
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->accessibilityEnabled(); }));
    // The clock started before the click, so a re-read that honours the delay cannot show up
    // earlier than 150 ms.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(view->noteLabel()->text().contains(QStringLiteral("再起動")));
    EXPECT_EQ(PermissionsSettingsView::defaultRecheckDelay, 1000ms);
}

TEST_F(PermissionsTabTest, AccessGrantedAfterTheReReadShowsOnlyOnRefresh)
{
    auto view = show(false, true);
    view->setRecheckDelay(50ms);
    // The request fails and access stays off, so the re-read that follows it finds nothing new.
    permissions->accessibility->enableFails = true;
    QSignalSpy refreshed(view.get(), &PermissionsSettingsView::refreshFinished);
    view->accessibilityRow()->grantButton()->click();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return refreshed.count() == 1; }));
    EXPECT_FALSE(view->accessibilityEnabled());
    permissions->accessibility->busEnabled = true; // granted later in the desktop settings
    // Three times the recheck delay: a view that kept polling would have picked up the grant by
    // now.
    QTest::qWait(150);
    EXPECT_FALSE(view->accessibilityEnabled());
    view->refreshButton()->click();
    EXPECT_TRUE(TestUtils::waitUntil([&] { return view->accessibilityEnabled(); }));
}

TEST_F(PermissionsTabTest, NotificationRequestKeepsTheButtonWhileNoServerAnswers)
{
    auto view = show(true, false);
    QSignalSpy refreshed(view.get(), &PermissionsSettingsView::refreshFinished);
    AppLogCapture log;
    view->notificationRow()->grantButton()->click();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return refreshed.count() == 1; }));
    EXPECT_FALSE(view->notificationEnabled());
    EXPECT_FALSE(view->notificationRow()->grantButton()->isHidden());
    EXPECT_TRUE(log.lines().isEmpty()); // the tab logs nothing

    // The same button is used again, which works because the unanswered request left it in place.
    permissions->notifier->setAuthorized(true);
    view->notificationRow()->grantButton()->click();
    EXPECT_TRUE(TestUtils::waitUntil([&] { return view->notificationEnabled(); }));
}

TEST_F(PermissionsTabTest, TextsFollowTheInterfaceLanguage)
{
    struct Case {
        AppLanguage language;
        QString notificationTitle;
        QString refresh;
    };
    // Japanese and Chinese share the title 通知, so the refresh text is what tells these two apart.
    const Case cases[] = {
        { AppLanguage::japanese, QStringLiteral("通知"), QStringLiteral("ステータスを更新") },
        { AppLanguage::english, QStringLiteral("Notifications"), QStringLiteral("Refresh Status") },
        { AppLanguage::chinese, QStringLiteral("通知"), QStringLiteral("刷新状态") },
    };
    for (const Case& c : cases) {
        // Set before the view is built, so this covers the texts a new view starts with, not a
        // change while it is open.
        LocalizationService::shared().setCurrentLanguage(c.language);
        auto view = show(false, false);
        QStringList texts;
        for (const QLabel* label : view->notificationRow()->findChildren<QLabel*>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(c.notificationTitle)) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(view->refreshButton()->text(), c.refresh);
    }
}

} // namespace
