#include "support/screens/TeamScreenWorld.h"

#include "common/LocalizationService.h"

#include "screens/team/DissolveTeamView.h"
#include "screens/team/LeaveTeamView.h"
#include "screens/team/MemberRow.h"
#include "screens/team/TeamInfoView.h"
#include "screens/team/TeamInviteView.h"
#include "screens/team/TeamLogoView.h"
#include "screens/team/TeamMembersView.h"
#include "screens/team/TeamSettingsView.h"
#include "services/TeamService.h"
#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

// The team tab as a desktop user meets it with the keyboard, a screen reader and a pointer:
// focus that stays where the user works, controls that have names, and destructive actions
// that look it and are never what Return does.
namespace {

using namespace TeamScreenTest;
using TestUtils::waitUntil;

// True when the picture has ink of the red that marks destructive actions.
bool hasDestructiveRed(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.alpha() > 128 && color.red() > 200 && color.green() < 120 && color.blue() < 120)
                return true;
        }
    }
    return false;
}

class TeamTabDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        primary = world.signUp(QStringLiteral("primary@example.com"));
        admin = world.signUp(QStringLiteral("admin@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        world.signIn(primary);
        teamId = world.storeTeam({ primary, admin }, { member });
    }
    void TearDown() override { LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese); }

    // A window lower than the team stack, so that the tab scrolls; active, so that clicks
    // move the focus as they do on a desktop.
    std::unique_ptr<TeamSettingsView> tab()
    {
        auto view = std::make_unique<TeamSettingsView>(world.services());
        view->resize(600, 420);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }

    World world;
    Account primary;
    Account admin;
    Account member;
    QString teamId;
};

// Opening and closing the rename editor, by pointer or keyboard, keeps the tab where it was
// and the focus in the name row.
TEST_F(TeamTabDesktopTest, RenamingKeepsTheTabInPlace)
{
    world.signInAndLoad(admin);
    const auto view = tab();
    ASSERT_EQ(view->screen(), TeamTabScreen::team);
    QScrollBar* scroll = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the stack must be taller than the window";
    TeamInfoView* info = view->infoView();

    struct Step {
        const char* name;
        std::function<void()> act;
        bool editing;
        QWidget* focus;
    };
    const Step steps[] = {
        { "click on the pencil", [&] { QTest::mouseClick(info->editButton(), Qt::LeftButton); }, true,
            info->nameField() },
        { "click on Cancel",
            [&] {
                QPushButton* cancel = nullptr;
                for (QPushButton* button : info->findChildren<QPushButton*>()) {
                    if (button->text() == QStringLiteral("キャンセル"))
                        cancel = button;
                }
                ASSERT_NE(cancel, nullptr);
                QTest::mouseClick(cancel, Qt::LeftButton);
            },
            false, info->editButton() },
        { "Space on the focused pencil", [&] { QTest::keyClick(info->editButton(), Qt::Key_Space); }, true,
            info->nameField() },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(info->showsEditor(), step.editing);
        EXPECT_EQ(scroll->value(), 0);
        EXPECT_EQ(QApplication::focusWidget(), step.focus);
    }
}

// An operation's loading screen replaces the stack for a moment; the user comes back to where
// they were, not to the top.
TEST_F(TeamTabDesktopTest, AnOperationKeepsTheTabWhereTheUserWas)
{
    world.signInAndLoad(admin);
    const auto view = tab();
    ASSERT_EQ(view->screen(), TeamTabScreen::team);
    QScrollBar* scroll = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the stack must be taller than the window";
    const int before = scroll->maximum() / 2;
    scroll->setValue(before);

    bool sawLoading = false;
    const QMetaObject::Connection watch = QObject::connect(world.services().team, &TeamService::isLoadingChanged, [&] {
        if (view->screen() != TeamTabScreen::loading)
            return;
        sawLoading = true;
        // A server takes a while: the tab lays out its loading screen meanwhile.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    });
    TestUtils::await(world.services().team->removeMember(member.uid));
    QObject::disconnect(watch);
    EXPECT_TRUE(sawLoading);
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team; }));
    EXPECT_TRUE(waitUntil([&] {
        return scroll->value() == std::min(before, scroll->maximum()) && scroll->value() > 0;
    })) << "at "
        << scroll->value() << " of " << scroll->maximum() << ", was " << before;
}

// Symbol-only buttons have words for screen readers, in the interface language; the role
// picker is a choice of one.
TEST_F(TeamTabDesktopTest, SymbolButtonsHaveNamesAndTheRolePickerIsAChoice)
{
    const struct {
        AppLanguage language;
        const char* rename;
        const char* actions;
    } cases[] = {
        { AppLanguage::japanese, "チーム名を変更", "メンバーの操作" },
        { AppLanguage::english, "Rename team", "Member actions" },
        { AppLanguage::chinese, "重命名团队", "成员操作" },
    };
    world.signInAndLoad(primary);
    for (const auto& c : cases) {
        SCOPED_TRACE(toRaw(c.language).toStdString());
        LocalizationService::shared().setCurrentLanguage(c.language);
        const auto view = tab();
        const auto name
            = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
        EXPECT_EQ(name(view->infoView()->editButton()), QString::fromUtf8(c.rename));
        QToolButton* menu = view->membersView()->rowFor(member.uid)->menuButton();
        EXPECT_EQ(name(menu), QString::fromUtf8(c.actions));
        // Which member's actions: the row's name.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Description), member.email);

        SegmentedControl* picker = view->inviteView()->rolePicker();
        for (int i = 0; i < picker->count(); ++i)
            EXPECT_EQ(
                QAccessible::queryAccessibleInterface(picker->segmentButton(i))->role(), QAccessible::RadioButton);
    }
}

// Leave, dissolve and delete-logo ask first; Cancel is the default and the Escape button, so a
// stray Return changes nothing, and the destructive answer is drawn in red. The buttons that
// start them, and the remove item of a member's menu, are red as well.
TEST_F(TeamTabDesktopTest, DestructiveActionsLookItAndReturnCancelsTheirQuestions)
{
    world.signInAndLoad(primary);
    const auto view = tab();
    TeamLogoView* logo = view->logoView();
    LeaveTeamView* leave = view->leaveView();
    DissolveTeamView* dissolve = view->dissolveView();
    ASSERT_TRUE(logo && leave && dissolve);

    struct Case {
        const char* name;
        std::function<QMessageBox*()> ask;
        QString confirmText;
    };
    const Case cases[] = {
        { "delete logo",
            [&] {
                logo->confirmDelete();
                return logo->deleteConfirmation();
            },
            QStringLiteral("削除") },
        { "leave",
            [&] {
                leave->confirmLeave();
                return leave->confirmation();
            },
            QStringLiteral("チームを退出") },
        { "dissolve",
            [&] {
                dissolve->confirmDissolve();
                return dissolve->confirmation();
            },
            QStringLiteral("解散する") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointer<QMessageBox> question = c.ask();
        ASSERT_FALSE(question.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowActive(question.data()));
        QPushButton* cancel = question->defaultButton();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(question->buttonRole(cancel), QMessageBox::RejectRole);
        EXPECT_EQ(question->escapeButton(), cancel);
        QAbstractButton* confirm = nullptr;
        for (QAbstractButton* button : question->buttons()) {
            if (button->text() == c.confirmText)
                confirm = button;
        }
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(question->buttonRole(confirm), QMessageBox::DestructiveRole);
        EXPECT_TRUE(hasDestructiveRed(confirm->grab().toImage()));
        EXPECT_FALSE(hasDestructiveRed(cancel->grab().toImage()));

        // Return goes where a keyboard sends it: to the focused widget of the question.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && question->isAncestorOf(focused) ? focused : question.data(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return question.isNull() || !question->isVisible(); }));
        EXPECT_FALSE(leave->isLeaving());
        EXPECT_FALSE(world.team.isLoading());
    }
    EXPECT_TRUE(world.storedTeam(teamId).has_value());
    EXPECT_TRUE(world.storedTeam(teamId)->memberIds.contains(primary.uid));

    const struct {
        const char* name;
        QImage picture;
    } looks[] = {
        { "leave button", leave->leaveButton()->grab().toImage() },
        { "dissolve button", dissolve->dissolveButton()->grab().toImage() },
        { "remove member item", view->membersView()->rowFor(member.uid)->removeAction()->icon().pixmap(16).toImage() },
    };
    for (const auto& look : looks)
        EXPECT_TRUE(hasDestructiveRed(look.picture)) << look.name;
}

} // namespace
