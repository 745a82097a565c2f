// Writes PNGs of the screens in the three interface languages to
// $QUIBLY_TEST_BINARY_DIR/screenshots/ so that a person can look at them.
#include "app/telemetry/AppTelemetry.h"
#include "common/LocalizationService.h"
#include "screens/auth/AuthView.h"
#include "screens/settings/FeedbackSettingsView.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/general/ToneHelpContent.h"
#include "services/AuthService.h"
#include "services/FeedbackService.h"
#include "support/Screenshots.h"
#include "support/screens/AuthScreenCloud.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Language {
    AppLanguage language;
    const char* suffix;
};

// Every test walks this list in order, so after a loop the shared language is the last one,
// Chinese.
constexpr Language languages[] = {
    { AppLanguage::japanese, "ja" },
    { AppLanguage::english, "en" },
    { AppLanguage::chinese, "zh" },
};

// Shows the widget, lets it lay itself out and writes it; returns the image for checks.
QImage capture(QWidget& widget, const QString& name)
{
    widget.show();
    // EXPECT and not ASSERT: the fatal macros return without a value and do not compile in a
    // function that returns an image.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Layout requests travel up one level per event-loop pass.
    QTest::qWait(30);
    // grab() renders the widget itself, so windows lying on top do not show. The image is in
    // device pixels, so the size checks in the tests hold at a device pixel ratio of 1.
    const QImage image = widget.grab().toImage();
    const QString path = Screenshots::folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

SettingsView::TabFactories feedbackTab()
{
    return { { SettingsTab::feedback, [](QWidget* parent) -> QWidget* { return new FeedbackSettingsView(parent); } } };
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tab factory passes nothing but a parent to the feedback view, so the service is put
        // in place as the shared one before a test body builds that view.
        FeedbackService::installShared(std::make_unique<FeedbackService>(
            cloud.services(), QStringLiteral("1.0.0"), std::make_shared<AppTelemetry>()));
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the shared service is taken away
        // while the cloud it was built on still exists.
        FeedbackService::installShared(nullptr);
        // The language is shared by the whole process; without this the next test would start in
        // Chinese.
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
    }

    AuthScreenCloud cloud;
    // Built from cloud.services(), so it has to stay declared after cloud.
    AuthService auth { cloud.services(), std::make_shared<AppTelemetry>() };
};

TEST_F(ScreenshotTest, LoginScreen)
{
    for (const auto& l : languages) {
        LocalizationService::shared().setCurrentLanguage(l.language);
        AuthView view(auth);
        view.emailField()->setText(QStringLiteral("hana@example.com"));
        view.passwordField()->setText(QStringLiteral("secret"));
        const QImage image = capture(view, QStringLiteral("login-%1").arg(QLatin1String(l.suffix)));
        EXPECT_EQ(image.width(), 360);
    }
    // The error box and the reset mode once.
    AuthView view(auth);
    // The loop left the interface in Chinese, so login-error.png and login-reset.png show Chinese
    // texts.
    view.emailField()->setText(QStringLiteral("nobody@example.com"));
    view.passwordField()->setText(QStringLiteral("wrong-password"));
    QTest::mouseClick(view.mainButton(), Qt::LeftButton);
    // A picture taken before sign-in ends would show the loading state instead of the error box.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !auth.isLoading(); }));
    capture(view, QStringLiteral("login-error"));
    QTest::mouseClick(view.forgotPasswordButton(), Qt::LeftButton);
    capture(view, QStringLiteral("login-reset"));
}

TEST_F(ScreenshotTest, SettingsWindowAndFeedbackTab)
{
    for (const auto& l : languages) {
        LocalizationService::shared().setCurrentLanguage(l.language);
        // The shell alone: the tabs of other screens have screenshots of their own.
        SettingsView shell({});
        capture(shell, QStringLiteral("settings-%1").arg(QLatin1String(l.suffix)));

        SettingsView settings(feedbackTab());
        settings.selectTab(SettingsTab::feedback);
        auto* tab = qobject_cast<FeedbackSettingsView*>(settings.currentTabView());
        ASSERT_NE(tab, nullptr);
        // The sample stays Japanese in all three pictures; it is user input, not interface text.
        tab->editor()->setPlainText(
            QStringLiteral("ダブルタップの間隔を調整できるようにしてほしいです。\n返信のトーンも便利です。"));
        const QImage image = capture(settings, QStringLiteral("feedback-%1").arg(QLatin1String(l.suffix)));
        // The same size in each language: longer translations must not stretch the window.
        EXPECT_EQ(image.size(), QSize(600, 500));
    }
}

TEST_F(ScreenshotTest, ToneHelp)
{
    for (const auto& l : languages) {
        LocalizationService::shared().setCurrentLanguage(l.language);
        ToneHelpContent content;
        capture(content, QStringLiteral("tonehelp-%1").arg(QLatin1String(l.suffix)));
    }
}

} // namespace
