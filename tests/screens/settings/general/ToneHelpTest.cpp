/*
 * Checks the tone help button, the popover it opens and the table of tones shown inside. Enter,
 * leave and click events go to a button in a small host window, and the tests compare the button's
 * own state with what the popover really shows. The compositor fake can be switched between two
 * showings and counts how often it is asked. The table is tested on its content widget alone,
 * without the button.
 */
#include "screens/settings/general/ToneHelpButton.h"

#include "common/LocalizationService.h"
#include "screens/settings/general/ToneHelpContent.h"
#include "screens/settings/general/ToneHelpPopover.h"
#include "support/fakes/CompositorStatusFake.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Step { enter, leave, click };

// The compositor is declared before the host, so it outlives the button that holds a pointer to
// it. The button is a child of the host and normally goes with it.
class ToneHelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(200, 100);
        button = new ToneHelpButton(&compositor, &host);
        button->move(80, 60);
        host.show();
    }

    // Enter and leave are sent as events, so the result does not depend on where the real pointer
    // is. A click is a step of its own, which makes a click without a preceding enter possible.
    void perform(Step step)
    {
        switch (step) {
        case Step::enter: {
            QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
            QApplication::sendEvent(button, &event);
            break;
        }
        case Step::leave: {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(button, &event);
            break;
        }
        case Step::click:
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
    }

    CompositorStatusFake compositor;
    QWidget host;
    ToneHelpButton* button = nullptr;
};

TEST_F(ToneHelpTest, HoverOpensLeavingClosesAndAClickToggles)
{
    // A click reverses what is showing, whoever opened it: enter opens, the first click closes,
    // the second opens again. Leaving closes in either case.
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool showing;
    } cases[] = {
        { "hover opens", { Step::enter }, true },
        { "leaving closes", { Step::enter, Step::leave }, false },
        { "click while hovering closes", { Step::enter, Step::click }, false },
        { "second click opens again", { Step::enter, Step::click, Step::click }, true },
        { "leaving closes a clicked-open popover", { Step::enter, Step::click, Step::click, Step::leave }, false },
        { "click without hover opens", { Step::click }, true },
        { "two clicks close", { Step::click, Step::click }, false },
    };
    for (const auto& c : cases) {
        // All cases share one button, so each has to begin from the closed state.
        button->setShowingPopover(false);
        for (const Step step : c.steps)
            perform(step);
        EXPECT_EQ(button->isShowingPopover(), c.showing) << c.name;
        // There may be no popover yet, so the pointer is tested before its visibility.
        const bool popoverVisible = button->popover() && button->popover()->isVisible();
        EXPECT_EQ(popoverVisible, c.showing) << c.name;
    }
}

TEST_F(ToneHelpTest, ThePopoverGoesWithItsButton)
{
    perform(Step::enter);
    QPointer<ToneHelpPopover> popover = button->popover();
    ASSERT_TRUE(popover);
    // No leave event is sent: hiding the window alone has to close the popover and reset the
    // button's state.
    host.hide();
    EXPECT_FALSE(button->isShowingPopover());
    EXPECT_FALSE(popover->isVisible());
    host.show();
    // Opened again so that the button is deleted while its popover is showing. Deleting a child
    // removes it from its parent, so the host does not delete it a second time.
    perform(Step::click);
    delete button;
    EXPECT_TRUE(popover.isNull());
}

// A compositor can start or stop while the settings stay open: every showing asks again, and
// the popover is rounded (translucent around the corners) only while one runs.
TEST_F(ToneHelpTest, EachShowingFollowsTheCompositorOfTheMoment)
{
    // The order covers a change in both directions as well as the same answer twice in a row.
    for (const bool compositing : { false, true, true, false, true }) {
        compositor.compositing = compositing;
        const int queriesBefore = compositor.queries;
        perform(Step::enter);
        ToneHelpPopover* popover = button->popover();
        ASSERT_NE(popover, nullptr);
        // An answer remembered from an earlier showing would leave the count unchanged. How many
        // times one showing asks is left open.
        EXPECT_GT(compositor.queries, queriesBefore);
        EXPECT_TRUE(popover->isVisible());
        EXPECT_EQ(popover->isRounded(), compositing);
        EXPECT_EQ(popover->testAttribute(Qt::WA_TranslucentBackground), compositing);
        // Closes the popover, so that the next enter is a new showing.
        perform(Step::leave);
    }
}

// The tone names and descriptions are Japanese in every language; only the heading, a catalogue
// key, reads in the interface language.
TEST_F(ToneHelpTest, ToneTableIsJapaneseInEveryLanguage)
{
    const struct {
        const char* tone;
        const char* icon;
        const char* description;
    } expected[] = {
        { "丁寧", "hand.wave", "敬語を使った礼儀正しい表現" },
        { "カジュアル", "face.smiling", "友達と話すようなくだけた表現" },
        { "ビジネス", "briefcase", "仕事で使うフォーマルな表現" },
        { "フレンドリー", "heart", "親しみやすく温かみのある表現" },
        { "テキストに合わせる", "arrow.left.arrow.right", "選択したテキストのトーンを自動判定" },
        { "都度選択", "hand.tap", "生成時に毎回トーンを選択" },
    };
    const std::pair<AppLanguage, const char*> headings[]
        = { { AppLanguage::english, "About the Tones" }, { AppLanguage::chinese, "语气说明" } };
    for (const auto& [language, heading] : headings) {
        // Set before the content is built, so that its labels are made in this language.
        LocalizationService::shared().setCurrentLanguage(language);
        ToneHelpContent content;
        QStringList texts;
        for (const QLabel* label : content.findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(heading)));
        const auto& table = ToneHelpContent::toneDescriptions();
        // Stops here on a different size, since the loop below indexes both tables with the same
        // number.
        ASSERT_EQ(table.size(), std::size(expected));
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].tone, QString::fromUtf8(expected[i].tone));
            EXPECT_EQ(table[i].icon, QString::fromUtf8(expected[i].icon));
            EXPECT_EQ(table[i].description, QString::fromUtf8(expected[i].description));
            EXPECT_TRUE(texts.contains(table[i].tone));
            EXPECT_TRUE(texts.contains(table[i].description));
            // The icon labels carry the icon's name as their object name, which is what
            // findChild() searches by.
            EXPECT_NE(content.findChild<QLabel*>(table[i].icon), nullptr) << expected[i].icon;
        }
    }
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
}

} // namespace
