/*
 * Sends XTest key events over a separate X connection and checks what the modifier monitor, and
 * the double-tap service built on it, report. The fixture starts the monitor and collects its flag
 * changes in `seen`. The double-tap tests stop the monitor first and let the service start it
 * again.
 */
#include "app/trigger/DoubleTapService.h"
#include "platform/x11/SyntheticKeystrokes.h"
#include "platform/x11/X11ModifierMonitor.h"
#include "support/TestUtils.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

// Xlib's macros (None, Bool, ...) clash with gtest: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Drives the keyboard through XTest, as a person would, on a connection of its own.
class Keyboard {
public:
    Keyboard()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    void key(KeySym sym, bool press)
    {
        // The keycode is looked up in the display's current mapping, and the final 0 asks for no
        // delay.
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), press ? True : False, 0);
        // Xlib buffers requests, so without the flush the event could stay in this client during
        // the pause.
        XFlush(m_display);
        pause(25);
    }
    void tap(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
    }
    static void pause(int ms)
    {
        QElapsedTimer t;
        t.start();
        // The limit exceeds the wanted time by 100 ms, so the elapsed time normally ends the wait,
        // not the limit.
        TestUtils::waitUntil([&] { return t.elapsed() >= ms; }, ms + 100);
    }

private:
    Display* m_display;
};

class KeyMonitorX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so `key()` can use the display without
        // checking it.
        ASSERT_TRUE(keyboard.ok());
        ASSERT_TRUE(monitor.start());
        connect();
    }
    void connect()
    {
        QObject::connect(
            &monitor, &ModifierMonitor::flagsChanged, &monitor, [this](std::uint32_t flags) { seen.push_back(flags); });
    }

    Keyboard keyboard;
    X11ModifierMonitor monitor;
    std::vector<std::uint32_t> seen;
};

TEST_F(KeyMonitorX11, ReportsModifierChangesFromTheWholeDisplay)
{
    keyboard.key(XK_Shift_L, true);
    keyboard.key(XK_Control_R, true);
    keyboard.key(XK_Shift_L, false);
    keyboard.key(XK_Control_R, false);
    keyboard.tap(XK_Alt_L);
    keyboard.tap(XK_Super_L);
    keyboard.tap(XK_a);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return seen.size() >= 8; }, 2000));
    // Eight entries are expected, and `a` adds none; the extra wait gives an unwanted ninth time
    // to show up.
    Keyboard::pause(100);
    const std::vector<std::uint32_t> expected = { ModifierFlag::shift, ModifierFlag::shift | ModifierFlag::control,
        ModifierFlag::control, 0, ModifierFlag::option, 0, ModifierFlag::command, 0 };
    EXPECT_EQ(seen, expected);
}

TEST_F(KeyMonitorX11, SkipsOurOwnAnnouncedKeystrokes)
{
    SyntheticKeystrokes::announce();
    keyboard.tap(XK_Control_L);
    Keyboard::pause(150);
    EXPECT_TRUE(seen.empty());
    // Once the announced window is over, XTest input counts again (remote desktops, xdotool).
    SyntheticKeystrokes::announce(std::chrono::milliseconds(0));
    keyboard.tap(XK_Control_L);
    // One tap is a press and a release, hence two entries; exactly two also means the announced
    // tap added nothing late.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return seen.size() == 2; }, 2000));
}

TEST_F(KeyMonitorX11, DoubleTapOfControlFiresOnce)
{
    monitor.stop();
    DoubleTapService service(&monitor);
    int fires = 0;
    service.onDoubleTap = [&] { ++fires; };
    service.startMonitoring();
    ASSERT_TRUE(monitor.isRunning());
    keyboard.tap(XK_Control_L);
    keyboard.tap(XK_Control_L);
    EXPECT_TRUE(TestUtils::waitUntil([&] { return fires > 0; }, 2000));
    // The wait above ends at the first fire, so a second one needs this time to be noticed.
    Keyboard::pause(200);
    EXPECT_EQ(fires, 1);
}

TEST_F(KeyMonitorX11, SlowTapsDoNotFire)
{
    monitor.stop();
    DoubleTapService service(&monitor);
    int fires = 0;
    service.onDoubleTap = [&] { ++fires; };
    service.startMonitoring();
    keyboard.tap(XK_Control_L);
    // With the 25 ms after each key event, the two presses are at least 500 ms apart, against
    // about 50 ms in the test above.
    Keyboard::pause(450);
    keyboard.tap(XK_Control_L);
    Keyboard::pause(200);
    EXPECT_EQ(fires, 0);
}

} // namespace
