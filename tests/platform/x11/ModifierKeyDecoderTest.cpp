/*
 * Feeds raw keycodes to a ModifierKeyDecoder and compares what it reports with tables of expected
 * results. Both table tests build a new decoder for each sequence, because its answers depend on
 * the keys pressed and released before. Every event goes to handleKey first, and the second table
 * passes it on to handleOtherKey only when handleKey reports nothing. The remaining tests cover
 * releaseAll and a ModifierMonitorX11 started without a display.
 */
#include "platform/x11/ModifierKeyDecoder.h"
#include "platform/ModifierMonitor.h"
#include "platform/x11/ModifierMonitorX11.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr int ctrlL = 37, ctrlR = 105, shiftL = 50, altL = 64, superL = 133, caps = 66, fnKey = 200, letterC = 54;

// letterC gets no flag here, which is what makes it an "other" key in the tests. Both Control keys
// share one flag, so the decoder has to track keys and not just flags.
ModifierKeyDecoder makeDecoder()
{
    ModifierKeyDecoder decoder;
    decoder.setKeyFlag(ctrlL, ModifierFlag::control);
    decoder.setKeyFlag(ctrlR, ModifierFlag::control);
    decoder.setKeyFlag(shiftL, ModifierFlag::shift);
    decoder.setKeyFlag(altL, ModifierFlag::option);
    decoder.setKeyFlag(superL, ModifierFlag::command);
    decoder.setKeyFlag(fnKey, ModifierFlag::function);
    decoder.setKeyFlag(caps, ModifierFlag::capsLock);
    return decoder;
}

struct Key {
    int keycode;
    bool pressed;
    // The full set of flags after the event, not only the flag of this key. nullopt means that
    // nothing is reported, while 0u is a reported change to no modifiers at all.
    std::optional<std::uint32_t> emitted;
};

struct Case {
    const char* name;
    std::vector<Key> keys;
};

const std::uint32_t ctrl = ModifierFlag::control;
const std::uint32_t shift = ModifierFlag::shift;
const std::uint32_t capsBit = ModifierFlag::capsLock;

// A change of key is reported even if the flags stay equal: with ctrlL held, pressing ctrlR emits
// ctrl again, and so does releasing ctrlL while ctrlR is down.
const std::vector<Case> cases = {
    { "press and release", { { ctrlL, true, ctrl }, { ctrlL, false, 0u } } },
    { "second release of a key already up is dropped",
        { { ctrlL, true, ctrl }, { ctrlL, false, 0u }, { ctrlL, false, std::nullopt } } },
    { "repeated press of a held key is dropped", { { ctrlL, true, ctrl }, { ctrlL, true, std::nullopt } } },
    { "left and right keep the flag until both are up",
        { { ctrlL, true, ctrl }, { ctrlR, true, ctrl }, { ctrlL, false, ctrl }, { ctrlR, false, 0u } } },
    { "flags combine", { { shiftL, true, shift }, { ctrlL, true, shift | ctrl }, { shiftL, false, ctrl } } },
    { "other keys are no modifier change", { { letterC, true, std::nullopt }, { letterC, false, std::nullopt } } },
    { "Caps Lock toggles on press only",
        { { caps, true, capsBit }, { caps, false, std::nullopt }, { ctrlL, true, capsBit | ctrl }, { caps, true, ctrl },
            { caps, false, std::nullopt } } },
    { "Alt, Super and Fn",
        { { altL, true, ModifierFlag::option }, { superL, true, ModifierFlag::option | ModifierFlag::command },
            { fnKey, true, ModifierFlag::option | ModifierFlag::command | ModifierFlag::function } } },
    { "out-of-range keycodes are ignored", { { -1, true, std::nullopt }, { 300, true, std::nullopt } } },
};

TEST(ModifierKeyDecoder, Sequences)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = makeDecoder();
        for (const Key& key : c.keys)
            EXPECT_EQ(decoder.handleKey(key.keycode, key.pressed), key.emitted);
    }
}

// Which raw key events announce the press of another key: once per press, never for a
// modifier, whatever the order of presses and releases.
TEST(ModifierKeyDecoder, OtherKeyPresses)
{
    struct Step {
        int keycode;
        bool pressed;
        bool announced;
    };
    const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
        { "each press once", { { letterC, true, true }, { letterC, false, false }, { letterC, true, true } } },
        { "presses of a key already down are its repeats",
            { { letterC, true, true }, { letterC, true, false }, { letterC, true, false }, { letterC, false, false },
                { letterC, true, true } } },
        { "a second release changes nothing", { { letterC, false, false }, { letterC, true, true } } },
        { "modifiers are no other keys",
            { { ctrlL, true, false }, { ctrlL, true, false }, { ctrlL, false, false }, { caps, true, false },
                { caps, false, false } } },
        { "out-of-range keycodes are ignored", { { -1, true, false }, { 300, true, false } } },
    };
    for (const auto& [name, steps] : sequences) {
        SCOPED_TRACE(name);
        auto decoder = makeDecoder();
        // The condition tests whether a value is present, not whether it is nonzero: releasing
        // ctrlL yields 0u and still takes the first branch. Releasing caps yields nullopt, so
        // handleOtherKey is asked and must itself turn the modifier down.
        for (const Step& step : steps) {
            // The monitor asks for another key only when the modifier state did not change.
            if (decoder.handleKey(step.keycode, step.pressed))
                EXPECT_FALSE(step.announced);
            else
                EXPECT_EQ(decoder.handleOtherKey(step.keycode, step.pressed), step.announced);
        }
    }
}

TEST(ModifierKeyDecoder, ReleaseAllForgetsHeldKeys)
{
    auto decoder = makeDecoder();
    decoder.handleKey(ctrlL, true);
    decoder.releaseAll();
    EXPECT_EQ(decoder.flags(), 0u);
    // The release of a key pressed before the reset is one of a key already up.
    EXPECT_EQ(decoder.handleKey(ctrlL, false), std::nullopt);
    // A letter held through the reset counts as pressed anew.
    EXPECT_TRUE(decoder.handleOtherKey(letterC, true));
    // letterC is down from the press above; without this reset the next press would be a repeat
    // and return false.
    decoder.releaseAll();
    EXPECT_TRUE(decoder.handleOtherKey(letterC, true));
}

TEST(ModifierMonitorX11, WithoutDisplayReportsItCannotStart)
{
    // The environment belongs to the whole process, so the value is kept and put back for tests
    // that run later. The checks in between are EXPECT, not ASSERT, so a failure still reaches the
    // restore.
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    ModifierMonitorX11 monitor;
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.isRunning());
    // stop() must also be callable after a failed start().
    monitor.stop();
    // qgetenv returns an empty array for an unset variable; DISPLAY then stays unset.
    if (!saved.isEmpty())
        qputenv("DISPLAY", saved);
}

} // namespace
