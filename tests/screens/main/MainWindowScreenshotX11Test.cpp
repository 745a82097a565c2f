// On the real X display: the main window, the onboarding pages and both permission screens,
// written as PNGs to $QUIBLY_TEST_BINARY_DIR/screenshots/ for a person to look at.
#include "app/AppSettings.h"
#include "app/AppState.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/update/SparkleUpdater.h"
#include "cloud/CloudServices.h"
#include "common/LocalizationService.h"
#include "screens/auth/AuthView.h"
#include "screens/main/MainWindow.h"
#include "screens/onboarding/OnboardingView.h"
#include "screens/permissions/PermissionRequestView.h"
#include "screens/permissions/PermissionsSettingsView.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/general/GeneralTabs.h"
#include "services/AuthService.h"
#include "support/TestUtils.h"
#include "ui/IconProvider.h"

#include "support/AppStateTestSupport.h"
#include "support/screens/PermissionTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Builds the path for one picture and creates the directory on the way; mkpath also succeeds when
// it already exists. With the variable unset, "main-window-login" ends up as
// screenshots/main-window-login.png under the system's temporary directory.
QString screenshotPath(const QString& name)
{
    const QString dir
        = qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Waits for the window to be exposed, gives the event loop 50 ms for layout and painting, then
// renders the widget into an image. A failed wait or save is recorded as a failure, but the image
// is still returned so the caller can go on measuring it.
QImage capture(QWidget& widget, const QString& name)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
    return image;
}

// Share of pixels that differ from the top-left one: a blank or unpainted window has none.
double inkShare(const QImage& image)
{
    // The reference colour comes from the middle of the top edge, two rows down, so the image must
    // be at least three pixels high.
    const QRgb background = image.pixel(image.width() / 2, 2);
    qsizetype differing = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            differing += image.pixel(x, y) != background ? 1 : 0;
    // Only each third pixel of each third row is read, so the total is divided by three in both
    // directions. A 300 x 300 image gives 100 x 100 = 10000 samples, and 100 differing ones make a
    // share of 0.01, which is the limit some tests use.
    return static_cast<double>(differing) / (image.width() / 3.0 * image.height() / 3.0);
}

// Supplies real views with in-memory services and faked permissions. Unlike the scenes, the main
// window here is built directly from the dependencies() struct, with delays short enough for a
// test.
class MainWindowScreenshotX11Test : public ::testing::Test {
protected:
    MainWindowScreenshotX11Test()
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
        IconProvider::setThemeLookupEnabled(false);
        auth.initialize();
        SparkleUpdater::Environment updater; // no feed: no network request
        updater.settingsPath = dir.filePath(QStringLiteral("updater.ini"));
        SparkleUpdater::installShared(std::make_unique<SparkleUpdater>(updater));
        AppDependencies deps;
        deps.settings = &appSettings;
        deps.accounts = &accounts;
        appState = std::make_unique<AppState>(std::move(deps));
        // The tab factories are made from appState and auth, so this has to follow the creation of
        // appState.
        tabs = GeneralTabs::factories(GeneralTabs::appServices(*appState, auth, nullptr, nullptr));
    }
    ~MainWindowScreenshotX11Test() override { SparkleUpdater::installShared(nullptr); }

    // Hands out raw pointers and lambdas that capture the fixture, so a window made from the
    // result must not outlive the test. The screens the lambdas create belong to the parent they
    // are given.
    MainContentView::Dependencies dependencies()
    {
        MainContentView::Dependencies deps;
        deps.auth = &auth;
        deps.settings = &appSettings;
        deps.permissions = permissions.platform.get();
        deps.makeLoginScreen = [this](QWidget* parent) -> QWidget* { return new AuthView(auth, parent); };
        deps.makeSettingsScreen = [this](QWidget* parent) -> QWidget* { return new SettingsView(tabs, parent); };
        // The sheets appear by timer after sign-in; 10 ms keeps the waits below short.
        deps.onboardingDelay = 10ms;
        deps.permissionDelay = 10ms;
        return deps;
    }

    QTemporaryDir dir;
    QSettings settings;
    AppSettings appSettings { dir.filePath(QStringLiteral("settings.ini")) };
    TelemetryCapture telemetry;
    std::shared_ptr<cloud::CloudServices> cloud = cloud::CloudServices::createInMemory();
    AuthService auth { *cloud, std::make_shared<AppTelemetry>() };
    // Accessibility missing, notifications granted: one missing permission is what makes the
    // permission sheet come up after the onboarding.
    PermissionsFake permissions { false, true };
    AccountsGatewayFake accounts;
    std::unique_ptr<AppState> appState;
    SettingsView::TabFactories tabs;
};

// The pictures are meant to show the X11 look, so a run on another platform plugin, such as
// offscreen, fails here.
TEST_F(MainWindowScreenshotX11Test, RunsOnTheXDisplay)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

TEST_F(MainWindowScreenshotX11Test, MainWindowLoginThenSettingsWithItsSheets)
{
    MainWindow window(dependencies());
    window.show();
    EXPECT_EQ(window.size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    ASSERT_NE(qobject_cast<AuthView*>(window.content()->currentScreen()), nullptr);
    EXPECT_GT(inkShare(capture(window, QStringLiteral("main-window-login"))), 0.01);

    // Signing up is what moves the window from the login screen to the settings screen and starts
    // the onboarding delay.
    TestUtils::await(auth.signUp(QStringLiteral("shot@example.com"), QStringLiteral("password1")));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return window.content()->showOnboarding(); }));
    ASSERT_NE(qobject_cast<SettingsView*>(window.content()->currentScreen()), nullptr);
    auto* onboarding = qobject_cast<OnboardingView*>(window.content()->onboardingSheet());
    ASSERT_NE(onboarding, nullptr);
    EXPECT_TRUE(onboarding->isModal() || onboarding->windowModality() == Qt::WindowModal);
    EXPECT_EQ(onboarding->parentWidget(), &window);

    // The pages navigate by their buttons on the real display.
    QTest::qWait(700); // the entrance animation
    // Walks forward by clicks and takes a picture of each page. The last page gets no click, since
    // its next button would end the sheet, so the loop leaves it open on that page.
    for (int step = 0; step < OnboardingView::totalSteps; ++step) {
        EXPECT_EQ(onboarding->currentStep(), step);
        QTest::qWait(500); // the page slide
        EXPECT_GT(inkShare(capture(*onboarding, QStringLiteral("onboarding-step%1").arg(step))), 0.02);
        if (step < OnboardingView::totalSteps - 1)
            QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
    }
    // From the last page, step 3, back leads to 2, next returns to 3, and the second next finishes
    // the onboarding.
    QTest::mouseClick(onboarding->backButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->currentStep(), 2);
    QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
    QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton); // "始める"
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !window.content()->showOnboarding(); }));
    EXPECT_TRUE(settings.value(QStringLiteral("hasCompletedOnboarding")).toBool());

    // The permission sheet is awaited only after the onboarding sheet has gone and its flag is
    // stored.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return window.content()->showPermissionRequest(); }));
    auto* sheet = qobject_cast<PermissionRequestView*>(window.content()->permissionSheet());
    ASSERT_NE(sheet, nullptr);
    // The rows take their final state when the asynchronous check ends; a picture taken earlier
    // would show the checking state.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !sheet->isChecking(); }));
    capture(*sheet, QStringLiteral("permission-sheet"));
    capture(window, QStringLiteral("main-window-settings"));
}

TEST_F(MainWindowScreenshotX11Test, PermissionSheetWithANote)
{
    X11SessionEnvironment session;
    PermissionRequestView sheet(*permissions.platform, nullptr);
    sheet.show();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !sheet.isChecking(); }));
    // The accessibility permission is missing in the fake, so the request has something to do and
    // leaves a note under the rows.
    sheet.requestAccessibility();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return sheet.noteLabel()->isVisible(); }));
    capture(sheet, QStringLiteral("permission-sheet-note"));
}

TEST_F(MainWindowScreenshotX11Test, PermissionsTabInThreeLanguages)
{
    const std::pair<AppLanguage, const char*> languages[]
        = { { AppLanguage::japanese, "ja" }, { AppLanguage::english, "en" }, { AppLanguage::chinese, "zh" } };
    for (const auto& [language, suffix] : languages) {
        LocalizationService::shared().setCurrentLanguage(language);
        PermissionsSettingsView tab(*permissions.platform, nullptr);
        tab.resize(600, 450);
        tab.show();
        // Notifications are granted in the fake, so this turning true marks the end of the tab's
        // first check. The accessibility state could not serve, as it stays missing.
        ASSERT_TRUE(TestUtils::waitUntil([&] { return tab.notificationEnabled(); }));
        EXPECT_GT(inkShare(capture(tab, QStringLiteral("permissions-tab-%1").arg(QLatin1String(suffix)))), 0.01);
    }
    // The localization service is shared by the whole process, so a language left set here would
    // carry over into later tests.
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
}

} // namespace
