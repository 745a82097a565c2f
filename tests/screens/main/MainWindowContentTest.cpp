/*
 * Checks which screen the main window's content shows and when its onboarding and permission
 * sheets open. Signing in or out on the AuthService changes the screen, the stored onboarding flag
 * and the fake permissions decide which sheet is due, and AppState carries a request for the
 * tutorial. Sheets open after delays that the fixture shortens, so tests either wait for a sheet
 * or wait past the delays to show that none comes. A timer watches throughout for both sheets
 * being open together.
 */
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/telemetry/AppTelemetry.h"
#include "cloud/CloudServices.h"
#include "screens/main/MainContentView.h"
#include "screens/onboarding/OnboardingView.h"
#include "services/AuthService.h"
#include "support/TestUtils.h"

#include "support/AppStateTestSupport.h"
#include "support/screens/PermissionTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Short to keep the tests quick. The waits below are computed from these two values, so they can
// be changed here alone.
constexpr auto onboardingDelay = 80ms;
constexpr auto permissionDelay = 120ms;

class MainWindowContentTest : public ::testing::Test {
protected:
    // The settings object and appSettings use the same settings.ini, which lets a test set and
    // read the onboarding flag from outside the view.
    MainWindowContentTest()
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
        auth.initialize();
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.accounts = &accounts;
        // Created in the body because it takes pointers to appSettings and accounts, which are
        // then fully built.
        appState = std::make_unique<AppState>(std::move(deps));
    }

    void signIn()
    {
        // Signs up instead of signing in: each test has its own empty in-memory cloud, so the
        // address is free. A second call in one test would find it taken.
        TestUtils::await(auth.signUp(QStringLiteral("main@example.com"), QStringLiteral("password1")));
        ASSERT_TRUE(TestUtils::waitUntil([&] { return auth.isLoggedIn(); }));
    }

    void setOnboardingDone(bool done) { settings.setValue(QStringLiteral("hasCompletedOnboarding"), done); }
    // A missing key reads as false, so a test that sets nothing starts as a first-time user.
    bool onboardingDone() { return settings.value(QStringLiteral("hasCompletedOnboarding"), false).toBool(); }

    std::unique_ptr<MainContentView> makeView(bool accessibility, bool notifications)
    {
        // The view gets a raw pointer into this object, so the fixture owns it. Calling makeView
        // again replaces it, so an earlier view must be gone by then.
        permissions = std::make_unique<PermissionsFake>(accessibility, notifications);
        MainContentView::Dependencies deps;
        deps.auth = &auth;
        deps.appState = appState.get();
        deps.settings = &appSettings;
        deps.permissions = permissions->platform.get();
        // Plain labels take the place of the real screens; screenText() tells them apart by their
        // text.
        deps.makeLoginScreen = [](QWidget* parent) -> QWidget* { return new QLabel(QStringLiteral("login"), parent); };
        deps.makeSettingsScreen
            = [](QWidget* parent) -> QWidget* { return new QLabel(QStringLiteral("settings"), parent); };
        deps.onboardingDelay = onboardingDelay;
        deps.permissionDelay = permissionDelay;
        auto view = std::make_unique<MainContentView>(std::move(deps));
        view->resize(500, 650);
        // Never two sheets at once, whatever happens.
        QObject::connect(&sheetWatch, &QTimer::timeout, view.get(), [this, v = view.get()] {
            twoSheetsSeen = twoSheetsSeen || (v->showOnboarding() && v->showPermissionRequest());
        });
        sheetWatch.start(5);
        return view;
    }

    static QString screenText(const MainContentView& view)
    {
        // A null or different widget gives an empty string, which matches neither "login" nor
        // "settings".
        auto* label = qobject_cast<QLabel*>(view.currentScreen());
        return label ? label->text() : QString();
    }

    // First, so that it is destroyed last: the directory with settings.ini is removed after the
    // objects that use the file.
    QTemporaryDir dir;
    QSettings settings;
    AppSettings appSettings { dir.filePath(QStringLiteral("settings.ini")) };
    std::shared_ptr<cloud::CloudServices> cloud = cloud::CloudServices::createInMemory();
    AuthService auth { *cloud, std::make_shared<AppTelemetry>() };
    AccountsGatewayFake accounts;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<PermissionsFake> permissions;
    QTimer sheetWatch;
    bool twoSheetsSeen = false;
};

// The one test that looks at the built-in delays; makeView() overrides them for the others.
TEST_F(MainWindowContentTest, DefaultDelays)
{
    const MainContentView::Dependencies deps;
    EXPECT_EQ(deps.onboardingDelay, 300ms);
    EXPECT_EQ(deps.permissionDelay, 500ms);
}

TEST_F(MainWindowContentTest, SignedInWithEverythingDoneShowsTheSettingsAlone)
{
    signIn();
    setOnboardingDone(true);
    auto view = makeView(true, true);
    view->show();
    EXPECT_EQ(screenText(*view), QStringLiteral("settings"));
    // 120 + 80 + 100 = 300 ms, past both delays even if they ran one after the other.
    QTest::qWait(static_cast<int>((permissionDelay + onboardingDelay).count()) + 100);
    EXPECT_FALSE(view->showOnboarding());
    EXPECT_FALSE(view->showPermissionRequest());
}

TEST_F(MainWindowContentTest, MissingNotificationsBringThePermissionSheetAfterItsDelay)
{
    signIn();
    setOnboardingDone(true);
    auto view = makeView(true, false);
    QElapsedTimer clock;
    // Started before show(), so the measured time cannot come out shorter than the view's own
    // delay.
    clock.start();
    view->show();
    EXPECT_FALSE(view->showPermissionRequest());
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->showPermissionRequest(); }));
    EXPECT_GE(clock.elapsed(), permissionDelay.count());
    EXPECT_FALSE(view->showOnboarding());
    // Opening the sheet must not ask for accessibility by itself.
    EXPECT_EQ(permissions->accessibility->enableCalls, 0);
}

TEST_F(MainWindowContentTest, FirstSignInShowsOnboardingThenChecksPermissions)
{
    // Accessibility is missing, so a permission sheet is due once onboarding is over.
    auto view = makeView(false, true);
    view->show();
    EXPECT_EQ(screenText(*view), QStringLiteral("login"));
    EXPECT_GE(view->currentScreen()->minimumWidth(), 400);
    EXPECT_GE(view->currentScreen()->minimumHeight(), 500);
    // 130 ms without a user: the onboarding delay alone must not open the sheet on the login
    // screen.
    QTest::qWait(static_cast<int>(onboardingDelay.count()) + 50);
    EXPECT_FALSE(view->showOnboarding());

    QElapsedTimer clock;
    clock.start();
    signIn();
    EXPECT_EQ(screenText(*view), QStringLiteral("settings"));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->showOnboarding(); }));
    EXPECT_GE(clock.elapsed(), onboardingDelay.count());

    auto* onboarding = qobject_cast<OnboardingView*>(view->onboardingSheet());
    ASSERT_NE(onboarding, nullptr);
    onboarding->skipButton()->click();
    // Skipping counts as completing: the flag is written at once, and the permission check
    // follows.
    EXPECT_TRUE(onboardingDone());
    EXPECT_FALSE(view->showOnboarding());
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->showPermissionRequest(); }));
    EXPECT_FALSE(twoSheetsSeen);
}

TEST_F(MainWindowContentTest, TutorialButtonShowsOnboardingAtOnceAndClearsTheRequest)
{
    signIn();
    // With the flag set and both permissions granted no sheet opens by itself, so the one below
    // comes from the request.
    setOnboardingDone(true);
    auto view = makeView(true, true);
    view->show();
    appState->setShouldShowOnboarding(true);
    // Checked without waiting: a request from the tutorial button skips the onboarding delay.
    EXPECT_TRUE(view->showOnboarding());
    // The view takes the request back, so that a later one is a change again.
    EXPECT_FALSE(appState->shouldShowOnboarding());
    EXPECT_TRUE(onboardingDone());
    // It starts on the first page whatever was seen before.
    EXPECT_EQ(qobject_cast<OnboardingView*>(view->onboardingSheet())->currentStep(), 0);
}

TEST_F(MainWindowContentTest, TutorialReplacesAnOpenPermissionSheet)
{
    signIn();
    setOnboardingDone(true);
    auto view = makeView(false, false);
    view->show();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->showPermissionRequest(); }));
    appState->setShouldShowOnboarding(true);
    EXPECT_TRUE(view->showOnboarding());
    // The permission sheet has to be gone in the same step, not after a pass of the event loop.
    EXPECT_FALSE(view->showPermissionRequest());
    // Finishing the tour asks for the permissions again.
    qobject_cast<OnboardingView*>(view->onboardingSheet())->completeOnboarding();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->showPermissionRequest(); }));
    EXPECT_FALSE(twoSheetsSeen);
}

TEST_F(MainWindowContentTest, SignOutWithASheetOpenReturnsToLoginAndLeavesTheFlag)
{
    auto view = makeView(false, false);
    view->show();
    signIn();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return view->showOnboarding(); }));
    // A QPointer turns null when the dialog is destroyed, which lets the test tell hidden from
    // deleted.
    QPointer<QDialog> sheet = view->onboardingSheet();
    auth.signOut();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return screenText(*view) == QStringLiteral("login"); }));
    EXPECT_FALSE(view->showOnboarding());
    ASSERT_FALSE(sheet.isNull());
    EXPECT_FALSE(sheet->isVisible());
    // The closed sheet is deleted through a posted event. Sending those events by hand makes the
    // deletion happen here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    // Being signed out in the middle is not completion, so onboarding is still due at the next
    // sign-in.
    EXPECT_FALSE(onboardingDone());
    QTest::qWait(static_cast<int>(permissionDelay.count()) + 50);
    EXPECT_FALSE(view->showPermissionRequest());
}

TEST_F(MainWindowContentTest, SignOutDuringTheWaitShowsNoSheet)
{
    auto view = makeView(false, false);
    view->show();
    signIn();
    auth.signOut();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !auth.isLoggedIn(); }));
    // 180 ms is past both delays, so a timer left running from the short sign-in would have opened
    // its sheet by now.
    QTest::qWait(static_cast<int>(onboardingDelay.count()) + 100);
    EXPECT_FALSE(view->showOnboarding());
    EXPECT_FALSE(view->showPermissionRequest());
}

} // namespace
