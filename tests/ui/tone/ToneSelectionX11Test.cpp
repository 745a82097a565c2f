#include "platform/CompositorStatus.h"
#include "platform/KeyGrabber.h"
#include "support/fakes/KeyGrabberFake.h"
#include "ui/tone/ToneSelectionManager.h"
#include "ui/tone/ToneSelectionPopup.h"

#include "support/GenerousLimits.h"
#include "support/PendingSelection.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Types on the real display through XTest, as a user at the keyboard would.
void typeKey(const QString& key)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("key"), key });
    ASSERT_TRUE(xdotool.waitForFinished(5000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

// The session script starts openbox beside the tests; a window shown before the window
// manager runs is never activated.
bool waitForWindowManager()
{
    return TestUtils::waitUntil(
        [] {
            QProcess xprop;
            xprop.start(
                QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
            return xprop.waitForFinished(2000) && xprop.readAllStandardOutput().contains("window id");
        },
        GenerousLimits::timeoutMs);
}

bool showFocused(QLineEdit& edit)
{
    if (!waitForWindowManager())
        return false;
    edit.show();
    // A window manager that is still starting can drop the first activation request.
    bool active = false;
    // It can also refuse an application's own request while it still deems the window new;
    // a pager-style request and a direct focus change always work.
    const QString window = QString::number(edit.winId());
    for (int attempt = 0; attempt < 5 && !active; ++attempt) {
        edit.activateWindow();
        if (attempt > 0) {
            QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), window });
            QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), window });
        }
        // Each attempt ends as soon as the window is active; a busy machine may need seconds.
        active = QTest::qWaitForWindowActive(&edit, 5000);
    }
    if (!active)
        return false;
    edit.setFocus();
    edit.selectAll();
    return true;
}

// The panel's pixels as the X server holds them (what the user sees), not Qt's own rendering.
QImage serverPixels(QWidget* window)
{
    return window->screen()
        ->grabWindow(window->windowHandle()->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 64;
}

} // namespace

// The user's selection lives in another window that keeps focus; the letter that picks the
// tone must not also replace the selected text there.
TEST(ToneSelectionX11Test, PickedKeyNeverReachesTheFocusedWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QLineEdit edit;
    edit.setText(QStringLiteral("Thanks for the report"));
    edit.resize(400, 40);
    ASSERT_TRUE(showFocused(edit));

    ToneSelectionManager manager(KeyGrabber::createForPlatform());
    PendingSelection selection;
    runSelection(manager, selection);
    ToneSelectionPopup* panel = manager.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, GenerousLimits::timeoutMs));
    QTest::qWait(200); // give the window manager its chance to (wrongly) focus the panel

    typeKey(QStringLiteral("c"));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return selection.resumed > 0; }));
    EXPECT_EQ(selection.resumed, 1);
    EXPECT_EQ(selection.result, ReplyTone::business);
    QTest::qWait(100);
    EXPECT_EQ(edit.text(), QStringLiteral("Thanks for the report"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("Thanks for the report"));
    EXPECT_EQ(QGuiApplication::focusWindow(), edit.windowHandle());
    EXPECT_TRUE(edit.hasFocus());

    // Once the panel is gone the keys belong to the focused window again.
    typeKey(QStringLiteral("x"));
    EXPECT_TRUE(TestUtils::waitUntil([&] { return edit.text() == QStringLiteral("x"); }));
}

TEST(ToneSelectionX11Test, EscapeCancelsAndPanelNeverTakesFocus)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("hello"));
    ASSERT_TRUE(showFocused(edit));

    ToneSelectionManager manager(KeyGrabber::createForPlatform());
    PendingSelection selection;
    runSelection(manager, selection);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.panel(), GenerousLimits::timeoutMs));
    QTest::qWait(200);
    EXPECT_FALSE(manager.panel()->isActiveWindow());
    EXPECT_EQ(QGuiApplication::focusWindow(), edit.windowHandle());

    typeKey(QStringLiteral("Escape"));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return selection.resumed > 0; }));
    EXPECT_EQ(selection.result, std::nullopt);
    EXPECT_EQ(edit.text(), QStringLiteral("hello"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("hello")); // Escape did not reach it either
}

TEST(ToneSelectionX11Test, ClickingARowKeepsTheFocusWhereItWas)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("hello"));
    ASSERT_TRUE(showFocused(edit));

    ToneSelectionManager manager(KeyGrabber::createForPlatform());
    PendingSelection selection;
    runSelection(manager, selection);
    ToneSelectionPopup* panel = manager.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, GenerousLimits::timeoutMs));
    QTest::qWait(200);
    auto* friendly = panel->findChild<QWidget*>(QStringLiteral("toneRow_D"));
    ASSERT_NE(friendly, nullptr);
    const QPoint centre = friendly->mapToGlobal(friendly->rect().center());

    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
            QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(TestUtils::waitUntil([&] { return selection.resumed > 0; }));
    EXPECT_EQ(selection.result, ReplyTone::friendly);
    QTest::qWait(100);
    EXPECT_EQ(QGuiApplication::focusWindow(), edit.windowHandle());
    EXPECT_EQ(edit.selectedText(), QStringLiteral("hello"));
}

// Openbox composites nothing: a translucent panel would show its transparent corners and
// shadow margin black. The panel on this desktop must cover its whole window.
TEST(ToneSelectionX11Test, PanelWithoutCompositorHasNoBlackFrame)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::unique_ptr<CompositorStatus> status = CompositorStatus::createForPlatform();
    ASSERT_FALSE(status->isCompositing());
    ToneSelectionManager manager(std::make_unique<KeyGrabberFake>(), CompositorStatus::createForPlatform());
    PendingSelection selection;
    runSelection(manager, selection);
    ToneSelectionPopup* panel = manager.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, GenerousLimits::timeoutMs));

    QImage pixels;
    // Wait for the first paint to reach the server: most of the middle column is light then.
    ASSERT_TRUE(TestUtils::waitUntil([&] {
        pixels = serverPixels(panel);
        if (pixels.size() != panel->size())
            return false;
        int light = 0;
        for (int y = 0; y < pixels.height(); ++y)
            light += isDark(pixels.pixel(pixels.width() / 2, y)) ? 0 : 1;
        return light > pixels.height() * 3 / 4;
    }));
    const int right = pixels.width() - 1;
    const int bottom = pixels.height() - 1;
    // The corners, and the middle of each edge where the shadow margin was.
    const QPoint edges[] = { { 0, 0 }, { right, 0 }, { 0, bottom }, { right, bottom }, { 3, 3 }, { right - 3, 3 },
        { 3, bottom - 3 }, { right - 3, bottom - 3 }, { right, bottom / 2 }, { right / 2, bottom }, { 0, bottom / 2 } };
    for (const QPoint& at : edges)
        EXPECT_FALSE(isDark(pixels.pixel(at))) << at.x() << "," << at.y() << " is " << qGray(pixels.pixel(at));

    const QString folder
        = qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // For a person to look at.
    EXPECT_TRUE(pixels.save(folder + QStringLiteral("/tone-panel-without-compositor.png")));
    manager.closePopup(std::nullopt);
}
