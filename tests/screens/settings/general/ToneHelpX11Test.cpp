#include "platform/CompositorStatus.h"
#include "screens/settings/general/ToneHelpButton.h"
#include "screens/settings/general/ToneHelpPopover.h"
#include "support/TestUtils.h"
#include "support/fakes/CompositorStatusFake.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

// Xlib's macros clash with gtest and Qt: include it last.
#include <X11/Xlib.h>

namespace {

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 64;
}

// The popover's pixels as the X server holds them, once its first paint arrived (most of the
// middle column light). Null when that never happened.
QImage serverPixelsOnceDrawn(QWidget* window)
{
    QImage pixels;
    const bool drawn = TestUtils::waitUntil([&] {
        const WId id = window->windowHandle()->winId();
        pixels = window->screen()->grabWindow(id).toImage().convertToFormat(QImage::Format_RGB32);
        if (pixels.size() != window->size())
            return false;
        int light = 0;
        for (int y = 0; y < pixels.height(); ++y)
            light += isDark(pixels.pixel(pixels.width() / 2, y)) ? 0 : 1;
        return light > pixels.height() * 3 / 4;
    });
    return drawn ? pixels : QImage();
}

void expectNoBlackCorners(const QImage& pixels)
{
    ASSERT_FALSE(pixels.isNull());
    const int right = pixels.width() - 1;
    const int bottom = pixels.height() - 1;
    const QPoint corners[]
        = { { 0, 0 }, { right, 0 }, { 0, bottom }, { right, bottom }, { 2, 2 }, { right - 2, bottom - 2 } };
    for (const QPoint& at : corners)
        EXPECT_FALSE(isDark(pixels.pixel(at))) << at.x() << "," << at.y() << " is " << qGray(pixels.pixel(at));
}

// Openbox composites nothing, so the rounded popover's transparent corners would reach the
// screen black; the popover must be opaque there, also when a compositor ran at its first
// showing and has stopped since (its window then was made with an alpha channel).
TEST(ToneHelpX11Test, PopoverWithoutCompositorHasNoBlackCorners)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const struct {
        const char* name;
        bool compositingAtFirstShowing;
    } cases[] = { { "never composited", false }, { "compositor stopped", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompositorStatusFake compositor(c.compositingAtFirstShowing);
        QWidget host;
        host.resize(240, 200);
        auto* button = new ToneHelpButton(&compositor, &host);
        button->move(110, 150);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

        button->setShowingPopover(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button->popover()));
        button->setShowingPopover(false);

        // What the X server of this session says, as the application would ask it.
        compositor.compositing = CompositorStatus::createForPlatform()->isCompositing();
        ASSERT_FALSE(compositor.compositing);
        button->setShowingPopover(true);
        ToneHelpPopover* popover = button->popover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        EXPECT_FALSE(popover->isRounded());
        const QImage pixels = serverPixelsOnceDrawn(popover);
        expectNoBlackCorners(pixels);
        // For a person to look at.
        const QString folder
            = qEnvironmentVariable("QUIBLY_TEST_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        pixels.save(folder + QStringLiteral("/tone-help-popover-without-compositor.png"));
        button->setShowingPopover(false);
    }
}

// Depth of the popover's X window: 32 when it has an alpha channel.
int windowDepth(QWidget* window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    XWindowAttributes attributes {};
    const bool known = XGetWindowAttributes(display, window->windowHandle()->winId(), &attributes) != 0;
    XCloseDisplay(display);
    return known ? attributes.depth : 0;
}

// A compositor that starts after the first showing: the window made without an alpha channel
// cannot show rounded corners, so the next showing must bring one that has it, and back.
TEST(ToneHelpX11Test, ChangingModeGivesTheWindowTheMatchingVisual)
{
    CompositorStatusFake compositor(false);
    QWidget host;
    host.resize(240, 200);
    auto* button = new ToneHelpButton(&compositor, &host);
    button->move(110, 150);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (const bool compositing : { false, true, false }) {
        SCOPED_TRACE(compositing ? "composited" : "opaque");
        compositor.compositing = compositing;
        button->setShowingPopover(true);
        ToneHelpPopover* popover = button->popover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        EXPECT_EQ(windowDepth(popover) == 32, compositing) << windowDepth(popover);
        button->setShowingPopover(false);
    }
}

} // namespace
