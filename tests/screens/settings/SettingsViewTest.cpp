/*
 * Tests the settings window as a frame around its tabs: fixed size, tab bar, and the building of
 * the selected tab's body. A map of factories tells the window how to build each body, and the
 * tests pass their own map, often an empty one. Selecting another tab, by click or through
 * selectTab(), deletes the current body and builds the new one, so a pointer from currentTabView()
 * is good only until the next change of tab.
 */
#include "screens/settings/SettingsView.h"

#include "common/LocalizationService.h"
#include "screens/settings/FeedbackSettingsView.h"
#include "screens/settings/SettingsTabBar.h"
#include "screens/settings/SettingsTabButton.h"
#include "support/TestUtils.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These tests are about the window, not the tabs: no tab has a builder unless a test gives one.
class SettingsViewTest : public ::testing::Test {
protected:
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // Goes through the real button, so it also covers the link from the tab bar to the window,
    // which selectTab() would skip.
    void click(SettingsView& view, SettingsTab tab) { QTest::mouseClick(view.tabBar()->button(tab), Qt::LeftButton); }
};

TEST_F(SettingsViewTest, OpensOnTheGeneralTabAtAFixedSize)
{
    SettingsView view({});
    view.show();
    EXPECT_EQ(view.selectedTab(), SettingsTab::general);
    EXPECT_TRUE(view.tabBar()->button(SettingsTab::general)->isSelected());
    EXPECT_EQ(view.size(), QSize(600, 500));
    view.resize(900, 900);
    EXPECT_EQ(view.size(), QSize(600, 500));
}

TEST_F(SettingsViewTest, TabTitlesAndSymbolsStayTheSameInEveryLanguage)
{
    const struct {
        SettingsTab tab;
        const char* title;
        const char* symbol;
    } expected[] = {
        { SettingsTab::general, "一般", "gear" },
        { SettingsTab::shortcuts, "ショートカット", "keyboard" },
        { SettingsTab::team, "チーム", "person.3" },
        { SettingsTab::permissions, "許可", "lock.shield" },
        { SettingsTab::feedback, "お問い合わせ", "envelope" },
    };
    for (const AppLanguage language : { AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese }) {
        // The window is built after the language changes, so a title that followed the language
        // would differ from the table in at least one round.
        LocalizationService::shared().setCurrentLanguage(language);
        SettingsView view({});
        for (const auto& e : expected) {
            EXPECT_EQ(view.tabBar()->button(e.tab)->text(), QString::fromUtf8(e.title));
            EXPECT_EQ(settingsTabSymbol(e.tab), QString::fromUtf8(e.symbol));
        }
    }
}

TEST_F(SettingsViewTest, OnlyTheSelectedTabExistsAndIsRebuiltOnEverySelection)
{
    int generalBuilds = 0;
    SettingsView::TabFactories tabs;
    tabs[SettingsTab::general] = [&generalBuilds](QWidget* parent) -> QWidget* {
        ++generalBuilds;
        return new QLabel(QStringLiteral("general body"), parent);
    };
    tabs[SettingsTab::feedback] = [](QWidget* parent) -> QWidget* { return new FeedbackSettingsView(parent); };
    SettingsView view(tabs);
    view.show();
    ASSERT_EQ(generalBuilds, 1);
    // A QPointer turns null when its widget is destroyed, so the deletion can be checked below
    // without touching freed memory.
    QPointer<QWidget> general = view.currentTabView();
    ASSERT_TRUE(qobject_cast<QLabel*>(general));

    click(view, SettingsTab::general); // the selected tab again: nothing is rebuilt
    EXPECT_EQ(generalBuilds, 1);
    EXPECT_EQ(view.currentTabView(), general.data());

    click(view, SettingsTab::feedback);
    EXPECT_EQ(view.selectedTab(), SettingsTab::feedback);
    EXPECT_TRUE(general.isNull()) << "the left tab's view is deleted at once";
    EXPECT_TRUE(qobject_cast<FeedbackSettingsView*>(view.currentTabView()));
    EXPECT_TRUE(view.tabBar()->button(SettingsTab::feedback)->isSelected());
    EXPECT_FALSE(view.tabBar()->button(SettingsTab::general)->isSelected());

    click(view, SettingsTab::general);
    EXPECT_EQ(generalBuilds, 2);
    // Counts QLabels directly under the window. The general body is one, so a body left over from
    // the first visit would make it 2; labels nested deeper are not counted.
    EXPECT_EQ(view.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(SettingsViewTest, TabsWithoutABuilderShowAnEmptyBody)
{
    SettingsView view({});
    view.show();
    for (const SettingsTab tab :
        { SettingsTab::general, SettingsTab::shortcuts, SettingsTab::team, SettingsTab::permissions }) {
        view.selectTab(tab);
        // A tab without a factory still gets a widget, an empty one, so currentTabView() is not
        // null here.
        ASSERT_NE(view.currentTabView(), nullptr);
        EXPECT_TRUE(view.currentTabView()->children().isEmpty());
    }
}

TEST_F(SettingsViewTest, TheFiveButtonsShareTheRowEqually)
{
    SettingsView view({});
    view.show();
    // Button sizes are settled by the layout once the window is on screen, so they are not
    // measured earlier.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // 600 less 8 on both sides is 584, and 584 / 5 is 116.8, cut to 116. The layout must hand out
    // whole pixels, so buttons of 116 or 117 both pass the tolerance of 1.
    const int expected = (600 - 2 * 8) / 5;
    for (const SettingsTab tab : allSettingsTabs) {
        const auto* button = view.tabBar()->button(tab);
        EXPECT_NEAR(button->width(), expected, 1);
        EXPECT_GE(button->height(), 50 + 16);
    }
}

} // namespace
