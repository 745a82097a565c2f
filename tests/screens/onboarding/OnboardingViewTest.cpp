/*
 * Drives the onboarding dialog and its building blocks: the page buttons, the step indicator, the
 * step cards and the key cap. The fixture opens the dialog on settings in a temporary directory
 * and reads the completion flag back from the same file, which separates ways out that record
 * completion from those that do not. Animated values and text that depends on layout are awaited,
 * while page changes are checked right after the click. The card and key cap tests need no
 * settings and build their widgets directly.
 */
#include "screens/onboarding/OnboardingView.h"
#include "app/AppSettings.h"
#include "screens/onboarding/OnboardingEmblem.h"
#include "screens/onboarding/OnboardingStepIndicator.h"
#include "screens/onboarding/RealisticKeyCapView.h"
#include "screens/onboarding/StepCard.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class OnboardingViewTest : public ::testing::Test {
protected:
    OnboardingViewTest()
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
    }

    // open() shows the dialog and returns at once, where exec() would block in its own event loop
    // and the test could not go on. The caller owns the view, so it closes with the test or loop
    // pass that holds it.
    std::unique_ptr<OnboardingView> present()
    {
        auto view = std::make_unique<OnboardingView>(&appSettings);
        view->open();
        return view;
    }

    // Reads the stored value and not the view's own state. QSettings objects on one file in one
    // process see each other's changes immediately, so no sync is needed. A missing key counts as
    // not completed.
    bool completed() { return settings.value(QStringLiteral("hasCompletedOnboarding"), false).toBool(); }

    QTemporaryDir dir;
    QSettings settings;
    AppSettings appSettings { dir.filePath(QStringLiteral("settings.ini")) };
};

TEST_F(OnboardingViewTest, NavigationButtonsFollowTheStep)
{
    auto view = present();
    struct Expect {
        bool back;
        bool skip;
        QString nextText;
        int nextWidth;
    };
    // One row per step, in order: the first page has no way back, and the last has nothing left to
    // skip and a wider button with its own text.
    const Expect steps[] = {
        { false, true, QStringLiteral("次へ  ›"), 100 },
        { true, true, QStringLiteral("次へ  ›"), 100 },
        { true, true, QStringLiteral("次へ  ›"), 100 },
        { true, false, QStringLiteral("始める"), 120 },
    };
    for (int step = 0; step < OnboardingView::totalSteps; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(view->currentStep(), step);
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents, so it fits a check of the view's own choice better than isVisible().
        EXPECT_EQ(!view->backButton()->isHidden(), steps[step].back);
        EXPECT_EQ(!view->skipButton()->isHidden(), steps[step].skip);
        EXPECT_EQ(view->nextButton()->text(), steps[step].nextText);
        EXPECT_EQ(view->nextButton()->width(), steps[step].nextWidth);
        EXPECT_EQ(view->indicator()->currentStep(), step);
        if (step < OnboardingView::totalSteps - 1)
            view->nextButton()->click();
    }
    // The loop above stops on step 3, so three clicks lead through 2 and 1 to 0. Paging through to
    // the last step and back must not count as completion.
    for (int step = 2; step >= 0; --step) {
        view->backButton()->click();
        EXPECT_EQ(view->currentStep(), step);
    }
    EXPECT_FALSE(completed());
}

// Close (any step), Skip (steps 0 to 2) and Start (step 3) all record completion and close.
TEST_F(OnboardingViewTest, EveryWayOutRecordsCompletion)
{
    struct Case {
        int step;
        QString button;
    };
    const Case cases[] = { { 0, QStringLiteral("skip") }, { 2, QStringLiteral("skip") }, { 0, QStringLiteral("close") },
        { 3, QStringLiteral("close") }, { 3, QStringLiteral("start") } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString() + " on step " + std::to_string(c.step));
        // The settings file is shared by all cases. Without this, the flag stored by the first
        // case would let the later ones pass unearned.
        settings.remove(QStringLiteral("hasCompletedOnboarding"));
        auto view = present();
        // Connected before the click, since the dialog finishes during it and a later spy would
        // miss the signal.
        QSignalSpy finished(view.get(), &QDialog::finished);
        for (int i = 0; i < c.step; ++i)
            view->nextStep();
        // The start button is the next button on the last page, so "start" picks the same object
        // and makes sense only with step 3.
        QPushButton* button = c.button == QStringLiteral("skip") ? view->skipButton()
            : c.button == QStringLiteral("close")                ? view->closeButton()
                                                                 : view->nextButton();
        button->click();
        // Exactly one signal: recording completion and closing must not end the dialog twice.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(view->isVisible());
        EXPECT_TRUE(completed());
    }
}

TEST_F(OnboardingViewTest, ClosedByThePresenterLeavesTheFlag)
{
    auto view = present();
    // Read out by a screen reader instead of an unnamed button.
    EXPECT_EQ(view->closeButton()->accessibleName(), QStringLiteral("閉じる"));
    // Ends the dialog from outside, without one of its buttons, so the user has not dismissed it
    // and may be shown it again.
    view->done(QDialog::Rejected);
    EXPECT_FALSE(completed());
}

// The keys reach whatever has the focus in the active window, as a person's typing does. The
// sheet has no keyboard shortcut: Escape does not end it (nor record it as seen) either.
TEST_F(OnboardingViewTest, NoKeyTurnsThePagesOrClosesTheSheet)
{
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape }) {
        SCOPED_TRACE(key);
        auto view = present();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // Four presses would suffice to turn three pages and then press start, so a key that acts
        // on the next button would show up in the step, the visibility or the flag.
        for (int press = 0; press < OnboardingView::totalSteps; ++press) {
            // Looked up anew for each press, because the press before may have moved the focus.
            // With no focus at all the key goes to the dialog itself.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
            QTest::keyClick(target, key);
        }
        EXPECT_EQ(view->currentStep(), 0);
        EXPECT_TRUE(view->isVisible());
        EXPECT_FALSE(completed());
        // Qt makes push buttons inside a dialog auto-default, which lets Enter press them. This
        // has to be switched off on each button, including ones added later.
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
            EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
        }
    }
}

// Follows the animation state through construction, opening and hiding. Nothing may start in the
// constructor, and the repeating pulse has to stop when the sheet is hidden.
TEST_F(OnboardingViewTest, EntranceAndPulseRunOnlyWhileShown)
{
    auto view = std::make_unique<OnboardingView>(&appSettings);
    EXPECT_FALSE(view->animateContent());
    EXPECT_FALSE(view->iconPulse());
    EXPECT_FALSE(view->isPulseRunning());
    view->open();
    EXPECT_TRUE(view->animateContent());
    EXPECT_TRUE(view->iconPulse());
    EXPECT_TRUE(view->isPulseRunning());

    // Going back after the entrance shows the first page fully at once.
    auto* emblem = view->page(0)->findChild<OnboardingEmblem*>();
    ASSERT_NE(emblem, nullptr);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(emblem->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // The first entrance must be over before leaving the page; otherwise the opacity below could
    // still belong to that first run.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return fade->opacity() == 1.0; }));
    view->nextStep();
    view->previousStep();
    // Read without returning to the event loop, so an entrance that started over from transparent
    // would be caught here.
    EXPECT_EQ(fade->opacity(), 1.0);

    view->hide();
    EXPECT_FALSE(view->isPulseRunning());
}

TEST_F(OnboardingViewTest, IndicatorHighlightsTheStepsUpToTheCurrentOne)
{
    auto view = present();
    view->nextStep();
    view->nextStep();
    OnboardingStepIndicator* indicator = view->indicator();
    // The width is animated, so the wait is for its end value. After two steps only capsule 2 is
    // wide, at 28; the passed capsules 0 and 1 are as narrow as the coming capsule 3, at 8.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return indicator->capsuleWidth(2) == 28.0; }));
    EXPECT_EQ(indicator->capsuleWidth(0), 8.0);
    EXPECT_EQ(indicator->capsuleWidth(1), 8.0);
    EXPECT_EQ(indicator->capsuleWidth(3), 8.0);
}

TEST_F(OnboardingViewTest, PagesNameTheControlKeyAndLinuxPasteShortcut)
{
    auto view = present();
    auto* key = view->page(1)->findChild<RealisticKeyCapView*>();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->label(), QStringLiteral("Control"));
    // The texts of all labels on the page are gathered, so the Mac command sign is ruled out
    // wherever it might stand and not just in the paste line.
    QStringList texts;
    for (const QLabel* label : view->page(2)->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Ctrl+V で生成された返信を貼り付け")));
    EXPECT_FALSE(texts.join(QString()).contains(QStringLiteral("⌘")));
}

// The final constructor argument marks the last card. The connector is not created at all for it,
// rather than hidden, which is why the lookup by object name must return null.
TEST(StepCardTest, OnlyTheLastCardEndsWithoutAConnector)
{
    StepCard first(
        1, QStringLiteral("text.cursor"), QStringLiteral("テキストを選択"), QStringLiteral("説明"), Qt::blue, false);
    StepCard last(3, QStringLiteral("doc.on.clipboard.fill"), QStringLiteral("返信をペースト"), QStringLiteral("説明"),
        Qt::green, true);
    auto* connector = first.findChild<QWidget*>(QStringLiteral("connector"));
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(connector->size(), QSize(2, 36));
    EXPECT_EQ(last.findChild<QWidget*>(QStringLiteral("connector")), nullptr);
    // The number is read through the accessible name, so this also covers what a screen reader
    // announces.
    EXPECT_EQ(first.findChild<QWidget*>(QStringLiteral("numberDisc"))->accessibleName(), QStringLiteral("1"));
    EXPECT_EQ(last.findChild<QWidget*>(QStringLiteral("numberDisc"))->accessibleName(), QStringLiteral("3"));
}

TEST(StepCardTest, LongDescriptionIsCutAfterTwoLines)
{
    // Repeated eight times, the 19 characters make 152, far more than two lines hold at a card
    // width of 300.
    const QString longText = QStringLiteral("返信したいメッセージをドラッグして選択").repeated(8);
    StepCard card(1, QStringLiteral("text.cursor"), QStringLiteral("タイトルはそのまま"), longText, Qt::blue, false);
    card.resize(300, 120);
    card.show();
    auto* description = card.findChild<QLabel*>(QStringLiteral("stepDescription"));
    ASSERT_NE(description, nullptr);
    // The cut depends on the label's width, which is known only after layout, so the changed text
    // is awaited.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return description->text() != longText; }));
    EXPECT_TRUE(description->text().endsWith(QStringLiteral("…")));
    const QFontMetrics metrics(description->font());
    // Measures the shortened text again, wrapped at the label's real width. The height of 10000
    // leaves room for further lines, so a third one would exceed twice the line spacing and fail.
    EXPECT_LE(metrics
                  .boundingRect(
                      QRect(0, 0, description->contentsRect().width(), 10000), Qt::TextWordWrap, description->text())
                  .height(),
        2 * metrics.lineSpacing());
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("stepTitle"))->text(), QStringLiteral("タイトルはそのまま"));
}

// Only the width may follow the label; equal heights keep keys with different labels in line.
TEST(RealisticKeyCapTest, GrowsWithItsLabel)
{
    RealisticKeyCapView shortKey(QStringLiteral("Fn"));
    RealisticKeyCapView longKey(QStringLiteral("Control"));
    EXPECT_EQ(longKey.label(), QStringLiteral("Control"));
    EXPECT_GT(longKey.sizeHint().width(), shortKey.sizeHint().width());
    EXPECT_EQ(longKey.sizeHint().height(), shortKey.sizeHint().height());
}

} // namespace
