/*
 * Steps the demo's timeline model by hand, 0.1 s a tick, with no timer and no widget, so the
 * results do not depend on real time. The helpers flatten the model's public state into one value
 * that can be compared and printed. The tests hold that value against a table for one loop and the
 * start of the next, then check the wrap, stopping, a second start and a restart.
 */
#include "screens/settings/shortcuts/ShortcutDemoModel.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The table below fills this by position, so a new field has to be added to the comparison, the
// printer, pictureOf and the rows together.
struct Picture {
    int step;
    bool selection;
    bool pressed;
    int taps;
    bool reply;
    int shownChars; // of the 21-character reply
    bool copied;
};

bool operator==(const Picture& a, const Picture& b)
{
    return a.step == b.step && a.selection == b.selection && a.pressed == b.pressed && a.taps == b.taps
        && a.reply == b.reply && a.shownChars == b.shownChars && a.copied == b.copied;
}

// gtest finds this through the argument's namespace; without it a mismatch would be printed as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Picture& p)
{
    return out << "{step " << p.step << ", selection " << p.selection << ", pressed " << p.pressed << ", taps "
               << p.taps << ", reply " << p.reply << ", chars " << p.shownChars << ", copied " << p.copied << "}";
}

// Values go in by position: two swapped bools would still compile.
Picture pictureOf(const ShortcutDemoModel& model)
{
    return { model.currentStep, model.showSelection, model.keyPressed, model.tapCount, model.showAIResponse,
        model.visibleReplyLength(21), model.showCopied };
}

} // namespace

// The picture after each listed tick of one loop. The time is a running double sum of 0.1 s
// steps, so the bounds fall where that sum crosses them (tick 15 is already past 1.5 s, tick 54
// still just below 5.4 s, tick 60 just below 6.0 s).
TEST(ShortcutDemoModelTest, TimelineOfOneLoop)
{
    // A tick without a row is not compared. The rows sit around the changes: the key is down on
    // ticks 17 to 19 and 23 to 25, and the tap count follows one tick later, at 18 and 24.
    const std::map<int, Picture> expected {
        { 1, { 1, true, false, 0, false, 0, false } },
        { 14, { 1, true, false, 0, false, 0, false } },
        { 15, { 2, true, false, 0, false, 0, false } },
        { 16, { 2, true, false, 0, false, 0, false } },
        { 17, { 2, true, true, 0, false, 0, false } },
        { 18, { 2, true, true, 1, false, 0, false } },
        { 19, { 2, true, true, 1, false, 0, false } },
        { 20, { 2, true, false, 1, false, 0, false } },
        { 22, { 2, true, false, 1, false, 0, false } },
        { 23, { 2, true, true, 1, false, 0, false } },
        { 24, { 2, true, true, 2, false, 0, false } },
        { 25, { 2, true, true, 2, false, 0, false } },
        { 26, { 2, true, false, 2, false, 0, false } },
        { 29, { 2, true, false, 2, false, 0, false } },
        { 30, { 3, true, false, 2, true, 0, false } },
        { 31, { 3, true, false, 2, true, 1, false } },
        { 36, { 3, true, false, 2, true, 7, false } },
        { 41, { 3, true, false, 2, true, 12, false } },
        { 42, { 3, true, false, 2, true, 14, true } },
        { 48, { 3, true, false, 2, true, 20, true } },
        { 49, { 3, true, false, 2, true, 21, true } },
        { 54, { 3, true, false, 2, true, 21, true } },
        { 55, { 3, true, false, 2, true, 21, true } },
        { 60, { 3, true, false, 2, true, 21, true } },
        // The 61st tick reaches 6.0 s: everything is cleared and the selection scene starts.
        { 61, { 1, true, false, 0, false, 0, false } },
        // The second loop counts from 0 again: its 15th tick starts the double tap.
        { 75, { 1, true, false, 0, false, 0, false } },
        { 76, { 2, true, false, 0, false, 0, false } },
    };

    ShortcutDemoModel model;
    ASSERT_TRUE(model.start());
    // The bound is the last key of the table; a row for a later tick would be skipped silently.
    for (int tick = 1; tick <= 76; ++tick) {
        model.tick();
        if (const auto it = expected.find(tick); it != expected.end()) {
            EXPECT_EQ(pictureOf(model), it->second) << "after tick " << tick;
        }
    }
}

TEST(ShortcutDemoModelTest, LoopRestartsOnTheSixtyFirstTick)
{
    ShortcutDemoModel model;
    model.start();
    for (int tick = 1; tick <= 60; ++tick)
        model.tick();
    EXPECT_LT(model.animationTime, 6.0);
    EXPECT_GT(model.animationTime, 5.9);
    model.tick();
    // Exact zero: the wrap drops the excess. Subtracting 6.0 from the sum would leave about 0.1.
    EXPECT_EQ(model.animationTime, 0.0);
    EXPECT_EQ(model.typingProgress, 0.0);
}

TEST(ShortcutDemoModelTest, TicksAreIgnoredWhileStopped)
{
    ShortcutDemoModel model;
    model.tick();
    EXPECT_EQ(model.currentStep, 0);
    EXPECT_EQ(model.animationTime, 0.0);

    model.start();
    // Twenty ticks are past tick 15, so a kept picture (step 2) differs from a cleared one (step
    // 0).
    for (int tick = 0; tick < 20; ++tick)
        model.tick();
    model.stop();
    const double stoppedAt = model.animationTime;
    model.tick();
    EXPECT_EQ(model.animationTime, stoppedAt);
    // The picture stays as it was when stopped.
    EXPECT_EQ(model.currentStep, 2);
}

TEST(ShortcutDemoModelTest, StartingTwiceKeepsTheRunningLoop)
{
    ShortcutDemoModel model;
    EXPECT_TRUE(model.start());
    for (int tick = 0; tick < 20; ++tick)
        model.tick();
    EXPECT_FALSE(model.start());
    EXPECT_EQ(model.currentStep, 2);
    EXPECT_GT(model.animationTime, 1.9);
}

TEST(ShortcutDemoModelTest, RestartAfterStopBeginsAtTimeZero)
{
    ShortcutDemoModel model;
    model.start();
    // Tick 42 turns the copied mark on, so 45 ticks leave something for the restart to clear.
    for (int tick = 0; tick < 45; ++tick)
        model.tick();
    model.stop();
    ASSERT_TRUE(model.showCopied);

    EXPECT_TRUE(model.start());
    EXPECT_EQ(model.animationTime, 0.0);
    // A start shows step 0 until its first tick, unlike the wrap, which lands in step 1 at once.
    EXPECT_EQ(pictureOf(model), (Picture { 0, false, false, 0, false, 0, false }));
    model.tick();
    EXPECT_EQ(model.currentStep, 1);
}
