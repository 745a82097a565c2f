#include "app/trigger/DoubleTapService.h"
#include "platform/x11/ModifierMonitorX11.h"
#include "platform/x11/SyntheticKeystrokes.h"
#include "support/GenerousLimits.h"
#include "support/TestUtils.h"
#include "support/fakes/DoubleTapClockFake.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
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
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), press ? True : False, 0);
        XFlush(m_display);
    }
    void tap(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
    }
    // Control+<sym>, as a shortcut is typed.
    void shortcut(KeySym sym)
    {
        key(XK_Control_L, true);
        tap(sym);
        key(XK_Control_L, false);
    }
    void click(unsigned int button)
    {
        XTestFakeButtonEvent(m_display, button, True, 0);
        XTestFakeButtonEvent(m_display, button, False, 0);
        XFlush(m_display);
    }
    // Returns once the monitor has handled every key typed so far: after the round trip the
    // server has written their events to the monitor's connection, and one pass of the event
    // loop reads them. No waiting for a time that a busy machine may overrun.
    void settle()
    {
        XSync(m_display, False);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private:
    Display* m_display;
};

class KeyMonitorX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.ok());
        ASSERT_TRUE(monitor.start());
        connect();
    }
    void connect()
    {
        QObject::connect(
            &monitor, &ModifierMonitor::flagsChanged, &monitor, [this](std::uint32_t flags) { seen.push_back(flags); });
        QObject::connect(&monitor, &ModifierMonitor::otherKeyPressed, &monitor, [this] { ++otherKeys; });
    }

    Keyboard keyboard;
    ModifierMonitorX11 monitor;
    std::vector<std::uint32_t> seen;
    int otherKeys = 0;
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
    ASSERT_TRUE(TestUtils::waitUntil([&] { return seen.size() >= 8; }, GenerousLimits::timeoutMs));
    keyboard.settle();
    const std::vector<std::uint32_t> expected = { ModifierFlag::shift, ModifierFlag::shift | ModifierFlag::control,
        ModifierFlag::control, 0, ModifierFlag::option, 0, ModifierFlag::command, 0 };
    EXPECT_EQ(seen, expected);
}

TEST_F(KeyMonitorX11, AnnouncesEachPressOfAnotherKeyOrButtonOnce)
{
    keyboard.key(XK_a, true);
    // Pressed again while down, as a held key repeats.
    keyboard.key(XK_a, true);
    keyboard.key(XK_a, false);
    keyboard.click(1);
    // Modifiers are announced as modifier changes only.
    keyboard.tap(XK_Control_L);
    keyboard.tap(XK_Shift_R);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return otherKeys >= 2 && seen.size() >= 4; }, GenerousLimits::timeoutMs));
    keyboard.settle();
    EXPECT_EQ(otherKeys, 2);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(KeyMonitorX11, SkipsOurOwnAnnouncedKeystrokes)
{
    // A window far longer than the test, closed by hand once the monitor has handled the tap.
    SyntheticKeystrokes::announce(std::chrono::minutes(1));
    keyboard.tap(XK_Control_L);
    // Our own copy shortcut is no shortcut of the user's either.
    keyboard.shortcut(XK_c);
    keyboard.settle();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(otherKeys, 0);
    // Once the announced window is over, XTest input counts again (remote desktops, xdotool).
    SyntheticKeystrokes::announce(std::chrono::milliseconds(0));
    keyboard.tap(XK_Shift_L);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return seen.size() >= 2; }, GenerousLimits::timeoutMs));
    keyboard.settle();
    const std::vector<std::uint32_t> expected = { ModifierFlag::shift, 0 };
    EXPECT_EQ(seen, expected);
}

TEST_F(KeyMonitorX11, AListenerMayStopTheMonitorWhileEventsAreQueued)
{
    // The first change stops the monitor (the trigger key changed, the app quits) while the
    // rest of the taps wait on its connection: nothing may be read from the closed connection.
    QObject::connect(&monitor, &ModifierMonitor::flagsChanged, &monitor, [this] { monitor.stop(); });
    keyboard.tap(XK_Shift_L);
    keyboard.tap(XK_a);
    keyboard.tap(XK_Control_L);
    // After the round trip every event is on the monitor's connection: one read takes them all.
    keyboard.settle();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !monitor.isRunning(); }, GenerousLimits::timeoutMs));
    const std::vector<std::uint32_t> expected = { ModifierFlag::shift };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(otherKeys, 0);
}

// The detector runs on a clock the test moves, so the gaps between the taps are exactly
// what the test says, however late a busy machine handles the events.
class DoubleTapX11 : public KeyMonitorX11 {
protected:
    void SetUp() override
    {
        KeyMonitorX11::SetUp();
        if (HasFatalFailure())
            return;
        monitor.stop();
        auto owned = std::make_unique<DoubleTapClockFake>();
        clock = owned.get();
        service = std::make_unique<DoubleTapService>(&monitor, std::move(owned));
        service->onDoubleTap = [this] { ++fires; };
        service->startMonitoring();
        ASSERT_TRUE(monitor.isRunning());
    }

    // One tap of Control, returned once the monitor has seen its press and release.
    void tapControl()
    {
        const size_t before = seen.size();
        keyboard.tap(XK_Control_L);
        ASSERT_TRUE(TestUtils::waitUntil([&] { return seen.size() >= before + 2; }, GenerousLimits::timeoutMs));
        keyboard.settle();
        ASSERT_EQ(seen.size(), before + 2);
    }

    // Control+<sym> or Control+click, returned once the monitor has seen all of it.
    void controlWith(const std::function<void()>& press)
    {
        const size_t before = seen.size();
        const int othersBefore = otherKeys;
        keyboard.key(XK_Control_L, true);
        press();
        keyboard.key(XK_Control_L, false);
        ASSERT_TRUE(TestUtils::waitUntil(
            [&] { return seen.size() >= before + 2 && otherKeys > othersBefore; }, GenerousLimits::timeoutMs));
        keyboard.settle();
        ASSERT_EQ(seen.size(), before + 2);
        ASSERT_EQ(otherKeys, othersBefore + 1);
    }

    DoubleTapClockFake* clock = nullptr;
    std::unique_ptr<DoubleTapService> service;
    int fires = 0;
};

TEST_F(DoubleTapX11, DoubleTapOfControlFiresOnce)
{
    ASSERT_NO_FATAL_FAILURE(tapControl());
    EXPECT_EQ(fires, 0);
    clock->advanceBy(DoubleTapService::maxTapGap / 2);
    ASSERT_NO_FATAL_FAILURE(tapControl());
    EXPECT_EQ(fires, 1);
}

TEST_F(DoubleTapX11, SlowTapsDoNotFire)
{
    ASSERT_NO_FATAL_FAILURE(tapControl());
    clock->advanceBy(DoubleTapService::maxTapGap + std::chrono::milliseconds(100));
    ASSERT_NO_FATAL_FAILURE(tapControl());
    // The monitor saw both taps (tapControl checks), and the detector judged them too far apart.
    EXPECT_EQ(fires, 0);
    // The same detector fires on the next quick tap: it was listening all along.
    clock->advanceBy(DoubleTapService::maxTapGap / 2);
    ASSERT_NO_FATAL_FAILURE(tapControl());
    EXPECT_EQ(fires, 1);
}

// Copying or undoing twice, or two Control+clicks, with the real key events in between:
// none of them is a double tap, and a clean double tap right after still is.
TEST_F(DoubleTapX11, ShortcutsTypedTwiceDoNotFire)
{
    const std::vector<std::pair<const char*, std::function<void()>>> shortcuts = {
        { "Control+C", [&] { keyboard.tap(XK_c); } },
        { "Control+Z", [&] { keyboard.tap(XK_z); } },
        { "Control+click", [&] { keyboard.click(1); } },
    };
    for (const auto& [name, press] : shortcuts) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(controlWith(press));
        clock->advanceBy(DoubleTapService::maxTapGap / 4);
        ASSERT_NO_FATAL_FAILURE(controlWith(press));
        clock->advanceBy(DoubleTapService::maxTapGap / 4);
        EXPECT_EQ(fires, 0);
    }
    ASSERT_NO_FATAL_FAILURE(tapControl());
    clock->advanceBy(DoubleTapService::maxTapGap / 2);
    ASSERT_NO_FATAL_FAILURE(tapControl());
    EXPECT_EQ(fires, 1);
}

} // namespace
