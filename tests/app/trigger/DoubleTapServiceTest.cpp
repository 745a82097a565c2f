/*
 * Feeds modifier events with set times to DoubleTapService and counts how often it reports a
 * double tap. Most rules are rows of one table: a Detector is built for each row, moves a fake
 * clock to each event's time, passes the event to a fake monitor and counts the callbacks.
 * Separate tests cover what a row cannot express, such as the exact end of the lock-out, a changed
 * trigger, and repeated starts and stops. The last two run on the service's default clock and wait
 * in real time.
 */
#include "app/trigger/DoubleTapService.h"
#include "support/TestUtils.h"
#include "support/fakes/DoubleTapClockFake.h"
#include "support/fakes/ModifierMonitorFake.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// An event with this value means that no modifier is held any more, which is how a full release
// looks.
constexpr std::uint32_t none = 0;
constexpr std::uint32_t ctrl = ModifierFlag::control;
constexpr std::uint32_t alt = ModifierFlag::option;
constexpr std::uint32_t super = ModifierFlag::command;
constexpr std::uint32_t shift = ModifierFlag::shift;
constexpr std::uint32_t fn = ModifierFlag::function;
constexpr std::uint32_t caps = ModifierFlag::capsLock;
// Not a flags word: the press of a key that is no modifier, or of a pointer button.
constexpr std::uint32_t key = 0xffffffffu;
// Same value as key, so both take the same path through Detector::send; the two names only make
// the rows readable.
constexpr std::uint32_t click = key;

// The flags give the whole modifier state after the event, not the change: shift | ctrl after
// shift means that Control went down while Shift was held.
struct Event {
    int ms;
    std::uint32_t flags;
};

// The name also becomes part of the test's name, so it must stay unique once its punctuation has
// been replaced by underscores.
struct Case {
    std::string name;
    TriggerKey trigger;
    std::vector<Event> events;
    int fires;
};

// Joins the service to both fakes and counts its callbacks. The callback captures this, so a
// Detector must stay where it was built.
class Detector {
public:
    explicit Detector(TriggerKey trigger)
    {
        auto clock = std::make_unique<DoubleTapClockFake>();
        // The raw pointer has to be taken before the move; afterwards the service owns the clock
        // and this is the only way to advance it.
        m_clock = clock.get();
        m_service = std::make_unique<DoubleTapService>(&m_monitor, std::move(clock));
        m_service->triggerKey = trigger;
        m_service->onDoubleTap = [this] { ++fires; };
        // Comes last, so the trigger and the callback are in place before the first event can
        // arrive.
        m_service->startMonitoring();
    }
    void send(int ms, std::uint32_t flags)
    {
        // The clock moves first so that the service sees the event at its own time, and a lock-out
        // that is due has ended by then. The time is absolute, not a step from the previous event.
        m_clock->advanceTo(std::chrono::milliseconds(ms) + base);
        // The marker must be sorted out before sendFlags, where it would read as a word with every
        // modifier bit set.
        if (flags == key)
            m_monitor.sendOtherKey();
        else
            m_monitor.sendFlags(flags);
    }
    // The release reports no flags at all, so this suits only taps made with no other modifier
    // held.
    void tap(int pressMs, int releaseMs, std::uint32_t flag)
    {
        send(pressMs, flag);
        send(releaseMs, none);
    }

    // Starting at 1000 seconds keeps the first event far from clock zero, so a release time that
    // was still zero could not fall within the double-tap window.
    static constexpr std::chrono::nanoseconds base { 1'000'000'000'000 };
    int fires = 0;
    // Declared before the service, which holds its address: members are destroyed in reverse
    // order, so the service goes first.
    ModifierMonitorFake m_monitor;
    // Owned by the service and valid only as long as m_service is.
    DoubleTapClockFake* m_clock = nullptr;
    std::unique_ptr<DoubleTapService> m_service;
};

// A tap is a press (the flag set) and a release (no watched flag); times are in ms and
// only the gap between releases counts. `key` and `click` are presses of another key or a
// button: while a modifier is held they make the hold a shortcut.
const std::vector<Case> cases = {
    { "releases 350 ms apart fire", TriggerKey::control, { { 0, ctrl }, { 50, none }, { 300, ctrl }, { 400, none } },
        1 },
    { "releases 360 ms apart do not", TriggerKey::control, { { 0, ctrl }, { 50, none }, { 300, ctrl }, { 410, none } },
        0 },
    { "a late second tap becomes the first of a new pair", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 300, ctrl }, { 410, none }, { 500, ctrl }, { 600, none } }, 1 },
    { "a long hold on the first tap still fires", TriggerKey::control,
        { { 0, ctrl }, { 2000, none }, { 2100, ctrl }, { 2200, none } }, 1 },
    { "three quick taps fire once", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 150, none }, { 200, ctrl }, { 250, none } }, 1 },
    { "the lock-out drops events for 800 ms", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 150, none }, { 300, ctrl }, { 400, none }, { 500, ctrl },
            { 600, none }, { 900, ctrl }, { 949, none } },
        1 },
    { "a double tap after the lock-out fires again", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 150, none }, { 1000, ctrl }, { 1050, none }, { 1100, ctrl },
            { 1150, none } },
        2 },
    { "the first release after the lock-out only arms", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 150, none }, { 951, none }, { 1000, ctrl }, { 1100, none } }, 2 },
    { "a double tap of another modifier never fires", TriggerKey::control,
        { { 0, shift }, { 50, none }, { 100, shift }, { 150, none } }, 0 },
    { "another modifier's release counts as the first tap", TriggerKey::control,
        { { 0, shift }, { 50, none }, { 100, ctrl }, { 150, none } }, 1 },
    { "holding Shift while double-tapping Control does not fire", TriggerKey::control,
        { { 0, shift }, { 10, shift | ctrl }, { 50, shift }, { 100, shift | ctrl }, { 150, shift } }, 0 },
    { "the release of Shift afterwards arms a new pair", TriggerKey::control,
        { { 0, shift }, { 10, shift | ctrl }, { 50, shift }, { 100, shift | ctrl }, { 150, shift }, { 200, none },
            { 250, ctrl }, { 300, none } },
        1 },
    { "another modifier pressed between the taps voids the first", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, alt }, { 150, none }, { 200, ctrl }, { 250, none } }, 1 },
    { "changes while the trigger is held are ignored", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 120, ctrl | shift }, { 140, ctrl }, { 160, none } }, 1 },
    { "Caps Lock on does not hide a double tap", TriggerKey::control,
        { { 0, caps | ctrl }, { 50, caps }, { 100, caps | ctrl }, { 150, caps } }, 1 },
    { "a Caps Lock change counts as a release", TriggerKey::control, { { 0, ctrl }, { 50, none }, { 200, caps } }, 1 },
    { "Alt as trigger", TriggerKey::option, { { 0, alt }, { 50, none }, { 100, alt }, { 150, none } }, 1 },
    { "Super as trigger", TriggerKey::command, { { 0, super }, { 50, none }, { 100, super }, { 150, none } }, 1 },
    { "Shift as trigger", TriggerKey::shift, { { 0, shift }, { 50, none }, { 100, shift }, { 150, none } }, 1 },
    { "Fn as trigger", TriggerKey::fn, { { 0, fn }, { 50, none }, { 100, fn }, { 150, none } }, 1 },
    { "Control taps with Fn as trigger do not fire", TriggerKey::fn,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 150, none } }, 0 },
    { "Control+C twice does not fire", TriggerKey::control,
        { { 0, ctrl }, { 20, key }, { 50, none }, { 100, ctrl }, { 120, key }, { 150, none } }, 0 },
    { "Control+C then one clean tap does not fire", TriggerKey::control,
        { { 0, ctrl }, { 20, key }, { 50, none }, { 100, ctrl }, { 150, none } }, 0 },
    { "Control+C then a clean pair fires once", TriggerKey::control,
        { { 0, ctrl }, { 20, key }, { 50, none }, { 100, ctrl }, { 150, none }, { 200, ctrl }, { 250, none } }, 1 },
    { "a clean tap then Control+C does not fire", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 120, key }, { 150, none } }, 0 },
    { "a letter typed between the taps voids the first", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, key }, { 200, ctrl }, { 250, none } }, 0 },
    { "a letter typed before the first tap does not matter", TriggerKey::control,
        { { 0, key }, { 100, ctrl }, { 150, none }, { 200, ctrl }, { 250, none } }, 1 },
    { "Control+click twice does not fire", TriggerKey::control,
        { { 0, ctrl }, { 20, click }, { 50, none }, { 100, ctrl }, { 120, click }, { 150, none } }, 0 },
    { "a click between the taps voids the first", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, click }, { 200, ctrl }, { 250, none } }, 0 },
    { "a shortcut with Shift and Control is no tap", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 110, ctrl | shift }, { 120, key }, { 130, ctrl }, { 150, none },
            { 200, ctrl }, { 250, none } },
        0 },
    { "Shift+letter is no first tap", TriggerKey::control,
        { { 0, shift }, { 20, key }, { 50, none }, { 100, ctrl }, { 150, none } }, 0 },
    { "Shift+letter is no tap with Shift as trigger", TriggerKey::shift,
        { { 0, shift }, { 20, key }, { 50, none }, { 100, shift }, { 120, key }, { 150, none } }, 0 },
    { "a shortcut begun in the lock-out is no tap after it", TriggerKey::control,
        { { 0, ctrl }, { 50, none }, { 100, ctrl }, { 150, none }, { 900, ctrl }, { 920, key }, { 1000, none },
            { 1100, ctrl }, { 1150, none } },
        1 },
};

class DoubleTapTable : public ::testing::TestWithParam<Case> { };

// Releases at 50 and 400 are 350 ms apart and fire; at 50 and 410 they are 360 apart and do not.
// The late release still counts as a first tap, so one at 600, 190 ms after it, fires.
TEST_P(DoubleTapTable, CountsFires)
{
    const Case& c = GetParam();
    // A new Detector for each row, so no pending tap or lock-out carries over to the next.
    Detector d(c.trigger);
    // Times within a row must not go backwards, as each one sets the clock. In the row with a
    // release at 951, the fire at 150 locks until 950, 951 arms a new pair and 1100 completes it,
    // which gives two fires.
    for (const Event& e : c.events)
        d.send(e.ms, e.flags);
    // The exact count also catches extra fires: of three quick releases at 50, 150 and 250, the
    // second fires and the third falls in the lock-out.
    EXPECT_EQ(d.fires, c.fires);
}

// The table must be defined above this line, because globals of one source file are initialised in
// order and ValuesIn reads it during that phase.
INSTANTIATE_TEST_SUITE_P(Sequences, DoubleTapTable, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores here, so "Control+C twice does not
    // fire" becomes Control_C_twice_does_not_fire. The cast matters because isalnum is undefined
    // for negative char values.
    for (char ch : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(DoubleTapService, LockOutEndsAfter800ms)
{
    Detector d(TriggerKey::control);
    d.tap(0, 50, ctrl);
    d.tap(100, 150, ctrl);
    EXPECT_TRUE(d.m_service->isProcessing());
    // Moves the clock without sending an event. The pair fired at 150, so the 800 ms run to 950:
    // still locked at 949, open at exactly 950.
    d.m_clock->advanceTo(Detector::base + 949ms);
    EXPECT_TRUE(d.m_service->isProcessing());
    d.m_clock->advanceTo(Detector::base + 950ms);
    EXPECT_FALSE(d.m_service->isProcessing());
}

TEST(DoubleTapService, ReassignedTriggerKeepsPendingTap)
{
    Detector d(TriggerKey::control);
    d.tap(0, 50, ctrl);
    // Only the trigger changes; the release at 50 stays pending. The Shift release at 150 comes
    // 100 ms later and completes the pair.
    d.m_service->triggerKey = TriggerKey::shift;
    d.tap(100, 150, shift);
    EXPECT_EQ(d.fires, 1);
}

TEST(DoubleTapService, StartingTwiceKeepsOneSubscription)
{
    Detector d(TriggerKey::control);
    d.m_service->startMonitoring();
    // The second start does reach the monitor, so the single subscription has to be ensured by the
    // service itself.
    EXPECT_EQ(d.m_monitor.startCount(), 2);
    EXPECT_TRUE(d.m_monitor.isRunning());
    d.tap(0, 50, ctrl);
    d.tap(100, 150, ctrl);
    // Two subscriptions would fire on the first release already and count twice.
    EXPECT_EQ(d.fires, 1);
}

TEST(DoubleTapService, StopMonitoringSilencesAndIsIdempotent)
{
    Detector d(TriggerKey::control);
    d.m_service->stopMonitoring();
    d.m_service->stopMonitoring();
    EXPECT_FALSE(d.m_monitor.isRunning());
    // The second stop must not reach the monitor.
    EXPECT_EQ(d.m_monitor.stopCount(), 1);
    // Restarted behind the service's back, so a stopped monitor cannot be the reason for the
    // silence: the service must have dropped its subscription.
    d.m_monitor.start();
    d.tap(0, 50, ctrl);
    d.tap(100, 150, ctrl);
    EXPECT_EQ(d.fires, 0);
}

TEST(DoubleTapService, LockOutResetAfterDestructionDoesNothing)
{
    ModifierMonitorFake monitor;
    auto service = std::make_unique<DoubleTapService>(&monitor);
    service->startMonitoring();
    // Two reports of no modifiers count as two releases even without a press, which is the
    // shortest way to fire and begin the lock-out.
    monitor.sendFlags(none);
    monitor.sendFlags(none);
    EXPECT_TRUE(service->isProcessing());
    service.reset();
    // The reset comes due 0.8 s later; under ASan a use after free would show here.
    QElapsedTimer t;
    t.start();
    // Waits 900 ms, past the 800 ms at which the reset would come due; 1500 ms is only the upper
    // limit.
    TestUtils::waitUntil([&] { return t.elapsed() > 900; }, 1500);
    // Nobody called stopMonitoring, so destroying the service must have stopped the monitor.
    EXPECT_FALSE(monitor.isRunning());
}

TEST(DoubleTapService, SystemClockLockOutClears)
{
    ModifierMonitorFake monitor;
    DoubleTapService service(&monitor);
    int fires = 0;
    service.onDoubleTap = [&] { ++fires; };
    service.startMonitoring();
    monitor.sendFlags(none);
    monitor.sendFlags(none);
    EXPECT_EQ(fires, 1);
    EXPECT_TRUE(service.isProcessing());
    // No further event is sent, so the lock-out has to end by the passing of real time alone.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return !service.isProcessing(); }));
}

} // namespace
