/*
 * Checks the shortcut settings view on a fake model, and the demo widget by itself. Key changes
 * from outside are played by setting the fake's key and emitting its signal; the user's picks are
 * clicks on the segments, read back from the fake's list of updates. The demo test runs on the
 * real timer, so it compares times with bounds where ticks may have passed.
 */
#include "support/screens/GeneralSettingsModelFake.h"

#include "screens/settings/shortcuts/ShortcutDemoView.h"
#include "screens/settings/shortcuts/ShortcutSettingsView.h"
#include "ui/SectionBox.h"
#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The language is shared by the whole process, so it is put back after a test that ends in another
// one.
class ShortcutSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    GeneralSettingsModelFake model;
};

// Texts are UTF-8 literals, decoded with fromUtf8 where they are compared.
struct TextCase {
    AppLanguage language;
    TriggerKey key;
    const char* badge;
    const char* howTo;
    const char* demoHeader;
};

} // namespace

TEST_F(ShortcutSettingsTest, BadgeAndHowToByLanguageAndKey)
{
    const QList<TextCase> cases {
        { AppLanguage::japanese, TriggerKey::control, "Control × 2回", "2. Controlキーを素早く2回押す",
            "動作イメージ" },
        { AppLanguage::english, TriggerKey::option, "Alt × 2", "2. Quickly press Alt key twice", "How It Works" },
        { AppLanguage::chinese, TriggerKey::fn, "Fn × 2次", "2. 快速按两次Fn键", "运行示意" },
        { AppLanguage::japanese, TriggerKey::command, "Super × 2回", "2. Superキーを素早く2回押す", "動作イメージ" },
        { AppLanguage::english, TriggerKey::shift, "Shift × 2", "2. Quickly press Shift key twice", "How It Works" },
    };
    // One view lives through the cases, so its texts have to follow a language or key change after
    // construction.
    ShortcutSettingsView view(model);
    for (const TextCase& c : cases) {
        LocalizationService::shared().setCurrentLanguage(c.language);
        model.key = c.key;
        emit model.triggerKeyChanged();
        EXPECT_EQ(view.badge()->text(), QString::fromUtf8(c.badge));
        // Lines count from 0: index 1 is the one numbered "2.".
        EXPECT_EQ(view.howToLine(1)->text(), QString::fromUtf8(c.howTo));
        EXPECT_EQ(view.demo()->triggerKey(), displayKeyName(c.key));
        // Key names are the same in every language; the demo's header, a catalogue key, follows.
        EXPECT_EQ(view.keyPicker()->segmentText(1), QStringLiteral("Alt"));
        EXPECT_EQ(view.keyPicker()->segmentText(2), QStringLiteral("Super"));
        EXPECT_EQ(view.demoSection()->headerLabel()->text(), QString::fromUtf8(c.demoHeader));
    }
    EXPECT_TRUE(model.updates.isEmpty()) << "keys applied from elsewhere are not edits";
}

TEST_F(ShortcutSettingsTest, PickingAKeyGoesThroughTheModelOnce)
{
    ShortcutSettingsView view(model);
    EXPECT_EQ(view.keyPicker()->count(), 5);
    // The first segment causes no update, so the list below holds the second click alone.
    view.keyPicker()->segmentButton(0)->click();
    EXPECT_TRUE(model.updates.isEmpty());
    view.keyPicker()->segmentButton(1)->click();
    // The model gets the key's own name, Option, while the badge shows the label Alt.
    EXPECT_EQ(model.updates, QStringList { QStringLiteral("key:Option") });
    EXPECT_EQ(view.badge()->text(), QStringLiteral("Alt × 2回"));
    EXPECT_EQ(view.keyPicker()->currentIndex(), 1);
}

TEST_F(ShortcutSettingsTest, DemoTicksOnlyWhileShown)
{
    ShortcutDemoView demo(QStringLiteral("Control"));
    EXPECT_FALSE(demo.isTimerActive());
    demo.show();
    EXPECT_TRUE(demo.isTimerActive());
    // At 0.1 s a tick this takes three ticks; 3000 ms is the limit for slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return demo.model().animationTime > 0.25; }, 3000));

    // A second start while running keeps the loop where it is.
    const double before = demo.model().animationTime;
    demo.startDemoAnimation();
    // A restart would fall back to 0, below the 0.25 s already passed.
    EXPECT_GE(demo.model().animationTime, before);

    demo.hide();
    EXPECT_FALSE(demo.isTimerActive());
    const double stoppedAt = demo.model().animationTime;
    // Runs the event loop, so a timer still active would get to tick.
    QTest::qWait(250);
    EXPECT_EQ(demo.model().animationTime, stoppedAt);

    demo.show();
    EXPECT_TRUE(demo.isTimerActive());
    // Leaves room for one tick since the showing.
    EXPECT_LT(demo.model().animationTime, 0.15) << "each showing starts from time 0";

    demo.setTriggerKey(QStringLiteral("Alt"));
    EXPECT_TRUE(demo.isTimerActive());
    EXPECT_EQ(demo.triggerKey(), QStringLiteral("Alt"));
}

TEST_F(ShortcutSettingsTest, DemoReplyTextHasTwentyOneCharacters)
{
    // The timeline test passes 21 as the reply's length, so its character counts hold for this
    // text.
    EXPECT_EQ(ShortcutDemoView::replyText().size(), 21);
}
