/*
 * Drives a three-segment control both by mouse and by code, and watches the segmentPicked signal
 * to tell the two apart. A click that moves the choice emits the new index, while setCurrentIndex
 * moves the mark silently, so a refresh from stored data is not taken for a user's decision. The
 * tests also cover the state with no segment chosen (-1), indexes out of range, and what
 * accessibility tools and dialogs see.
 */
#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SegmentedControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests count on these three segments: valid indexes are 0 to 2, and 5 and 7 lie past
        // the end.
        for (const char* text : { "A", "B", "C" })
            control.addSegment(QString::fromLatin1(text));
        control.show();
    }

    void click(int index) { QTest::mouseClick(control.segmentButton(index), Qt::LeftButton); }

    SegmentedControl control;
};

TEST_F(SegmentedControlTest, StartsOnTheFirstSegment)
{
    EXPECT_EQ(control.count(), 3);
    EXPECT_EQ(control.currentIndex(), 0);
    EXPECT_TRUE(control.segmentButton(0)->isChecked());
    EXPECT_FALSE(control.segmentButton(1)->isChecked());
}

TEST_F(SegmentedControlTest, OnlyAUserClickOnAnotherSegmentIsAPick)
{
    QSignalSpy picks(&control, &SegmentedControl::segmentPicked);

    click(0); // already current
    EXPECT_EQ(picks.count(), 0);
    EXPECT_TRUE(control.segmentButton(0)->isChecked()) << "a click on the current segment keeps it marked";

    control.setCurrentIndex(2); // a refresh from the model
    EXPECT_EQ(picks.count(), 0);
    EXPECT_EQ(control.currentIndex(), 2);

    click(1);
    // An assertion, because at(0) on the next line needs a recorded signal to read.
    ASSERT_EQ(picks.count(), 1);
    EXPECT_EQ(picks.at(0).at(0).toInt(), 1);
    EXPECT_EQ(control.currentIndex(), 1);
    for (int i = 0; i < control.count(); ++i)
        EXPECT_EQ(control.segmentButton(i)->isChecked(), i == 1) << i;
}

TEST_F(SegmentedControlTest, IgnoresIndexesPastTheEnd)
{
    // An index past the end changes nothing: the choice stays on 0 rather than moving to the last
    // segment or to none.
    control.setCurrentIndex(5);
    EXPECT_EQ(control.currentIndex(), 0);
    EXPECT_EQ(control.segmentButton(7), nullptr);
    control.setSegmentText(1, QStringLiteral("Beta"));
    EXPECT_EQ(control.segmentText(1), QStringLiteral("Beta"));
}

TEST_F(SegmentedControlTest, NoSegmentChosenThenAnyClickIsAPick)
{
    QSignalSpy picks(&control, &SegmentedControl::segmentPicked);
    control.setCurrentIndex(-1); // a stored value that names none of the segments
    EXPECT_EQ(control.currentIndex(), -1);
    for (int i = 0; i < control.count(); ++i)
        EXPECT_FALSE(control.segmentButton(i)->isChecked()) << i;
    EXPECT_EQ(picks.count(), 0);

    // Segment 0 gives no pick when it is already current; here nothing is current, so the same
    // click counts.
    click(0);
    ASSERT_EQ(picks.count(), 1);
    EXPECT_EQ(picks.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(control.segmentButton(0)->isChecked());
}

// Screen readers hear one choice of several (radio buttons), with the current one checked,
// not a row of independent check boxes.
TEST_F(SegmentedControlTest, SegmentsAreAnnouncedAsAChoiceOfOne)
{
    control.setCurrentIndex(1);
    for (int i = 0; i < control.count(); ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(control.segmentButton(i));
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->text(QAccessible::Name), control.segmentText(i));
        EXPECT_TRUE(segment->state().checkable);
        EXPECT_EQ(bool(segment->state().checked), i == 1);
    }
}

// In a dialog, Return belongs to the dialog's own buttons, never to a segment.
TEST(SegmentedControlInADialogTest, ReturnPicksNoSegment)
{
    QDialog dialog;
    auto* picker = new SegmentedControl(&dialog);
    picker->addSegment(QStringLiteral("A"));
    picker->addSegment(QStringLiteral("B"));
    // With segment 0 current, a stray press on it would emit nothing and go unnoticed. With none
    // chosen, a press on either segment would show up as a pick.
    picker->setCurrentIndex(-1);
    QSignalSpy picks(picker, &SegmentedControl::segmentPicked);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(picks.count(), 0);
    EXPECT_EQ(picker->currentIndex(), -1);
}

} // namespace
