#include "platform/x11/KeyGrabberX11.h"
#include "support/GenerousLimits.h"
#include "support/SelectionHelperProcess.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <vector>

// Xlib's macros clash with gtest: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using TestUtils::pause;

void press(Display* display, KeySym sym, bool down)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, 0);
    XFlush(display);
    pause(20);
}

// While the tone panel is open, its keys with any held modifier go to the panel, never to
// the application holding the selection.
TEST(KeyGrabberX11, PanelKeysWithAnyModifierNeverReachTheApplication)
{
    SelectionHelperProcess app(
        QStringLiteral("the selection"), QStringLiteral("selection"), QStringLiteral("report-keys"));
    ASSERT_TRUE(app.waitReady());
    KeyGrabberX11 grabber;
    ASSERT_TRUE(grabber.grab({ Qt::Key_A, Qt::Key_Escape }));
    int grabbed = 0;
    QObject::connect(&grabber, &KeyGrabber::keyPressed, [&](const QString&) { ++grabbed; });

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const std::vector<std::vector<KeySym>> held = {
        {},
        { XK_Shift_L },
        { XK_Control_L },
        { XK_Alt_L },
        { XK_Super_L },
        { XK_Control_L, XK_Alt_L },
        { XK_Shift_L, XK_Super_L },
    };
    int expected = 0;
    for (const auto& modifiers : held) {
        for (KeySym m : modifiers)
            press(display, m, true);
        press(display, XK_a, true);
        press(display, XK_a, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            press(display, *it, false);
        ++expected;
        EXPECT_TRUE(TestUtils::waitUntil([&] { return grabbed == expected; }, GenerousLimits::timeoutMs))
            << "modifiers held: " << modifiers.size() << ", first " << (modifiers.empty() ? 0 : modifiers.front());
    }
    pause(200);
    EXPECT_FALSE(app.output().contains("key"));

    // Released, the keys reach the application again. The release is only flushed, and the
    // server may serve our XTest connection first: a press that still met the grab is repeated.
    grabber.release();
    EXPECT_TRUE(TestUtils::waitUntil(
        [&] {
            press(display, XK_a, true);
            press(display, XK_a, false);
            return app.waitFor("key", 500);
        },
        GenerousLimits::timeoutMs));
    XCloseDisplay(display);
}

// Window managers bind combinations such as Alt+Escape; the panel still gets plain Escape.
TEST(KeyGrabberX11, ACombinationHeldByAnotherClientLeavesTheKeyUsable)
{
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode escape = XKeysymToKeycode(other, XK_Escape);
    // The window manager may hold Alt+Escape already (openbox does): either way it is taken.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XGrabKey(other, escape, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    XSetErrorHandler(previous);

    KeyGrabberX11 grabber;
    ASSERT_TRUE(grabber.grab({ Qt::Key_Escape }));
    int grabbed = 0;
    QObject::connect(&grabber, &KeyGrabber::keyPressed, [&](const QString&) { ++grabbed; });
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    press(display, XK_Escape, true);
    press(display, XK_Escape, false);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return grabbed == 1; }, GenerousLimits::timeoutMs));
    XCloseDisplay(display);
    XCloseDisplay(other);
}

} // namespace
