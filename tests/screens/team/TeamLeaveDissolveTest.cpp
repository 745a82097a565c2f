/*
 * Presses Leave or Dissolve as a user would, answers the question box, and compares the screen
 * shown with the team and user records the backend holds. The fixture signs up three accounts and
 * stores one team with two administrators and one plain member, so each of its tests starts from
 * the same membership. A test signs in and loads an account first and builds the tab afterwards,
 * because the tab works on the services held in world. Results arrive asynchronously, so a
 * confirmed click is followed by a wait before the outcome is checked. The failure test uses a
 * dissolve box without the tab, and the message test needs no backend.
 */
#include "support/screens/TeamScreenWorld.h"

#include "common/LocalizationService.h"

#include "screens/team/DissolveTeamView.h"
#include "screens/team/LeaveTeamView.h"
#include "screens/team/TeamSettingsView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Leaving and dissolving a team from the team tab, on the real services over the embedded
// backend with its dissolve function.
namespace {

using namespace TeamScreenTest;
using TestUtils::waitUntil;

class TeamLeaveDissolveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests look up buttons and compare messages by their Japanese text, so the language
        // is fixed before a view is built.
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        primary = world.signUp(QStringLiteral("primary@example.com"));
        admin = world.signUp(QStringLiteral("admin@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        world.signIn(primary);
        // The order of the administrators matters: primary goes first and is the one expected to
        // get the dissolve box.
        teamId = world.storeTeam({ primary, admin }, { member });
    }

    std::unique_ptr<TeamSettingsView> tab()
    {
        // The view is shown because isVisible() on a child is true only when its ancestors are
        // shown too. Tests hold it in a local variable, so it is destroyed before world and its
        // services.
        auto view = std::make_unique<TeamSettingsView>(world.services());
        view->resize(600, 700);
        view->show();
        return view;
    }

    // The question is window-modal, opened without a nested event loop, and Cancel is its
    // default answer.
    static QAbstractButton* confirmButton(QMessageBox* question, const QString& confirmText)
    {
        // ASSERT macros need a function returning void, so this reports with EXPECT and returns
        // null by hand; callers must check the result.
        EXPECT_NE(question, nullptr);
        if (!question)
            return nullptr;
        EXPECT_TRUE(question->isVisible());
        EXPECT_EQ(question->windowModality(), Qt::WindowModal);
        const QPushButton* byDefault = question->defaultButton();
        EXPECT_TRUE(byDefault && byDefault->text() == QStringLiteral("キャンセル"));
        // Enter and Escape must both land on Cancel, so neither key can confirm by accident.
        EXPECT_EQ(question->escapeButton(), byDefault);
        // Finding the button by its visible label also makes the test fail when the label is
        // wrong.
        for (QAbstractButton* button : question->buttons()) {
            if (button->text() == confirmText)
                return button;
        }
        ADD_FAILURE() << "no button " << confirmText.toStdString();
        return nullptr;
    }

    // Presses Leave in the tab and confirms.
    static void leave(TeamSettingsView& view)
    {
        LeaveTeamView* box = view.leaveView();
        // A failed ASSERT returns from leave() only; the calling test carries on.
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->leaveButton(), Qt::LeftButton);
        QAbstractButton* confirm = confirmButton(box->confirmation(), QStringLiteral("チームを退出"));
        ASSERT_NE(confirm, nullptr);
        // The click only starts the leaving. Callers wait for the outcome they expect, be it the
        // noTeam screen or an error.
        confirm->click();
    }

    World world;
    Account primary;
    Account admin;
    Account member;
    QString teamId;
};

TEST_F(TeamLeaveDissolveTest, EveryMemberHasTheLeaveBoxAndOnlyThePrimaryAdministratorTheDissolveBox)
{
    for (const Account& viewer : { primary, admin, member }) {
        SCOPED_TRACE(viewer.email.toStdString());
        world.signInAndLoad(viewer);
        const auto view = tab();
        ASSERT_EQ(view->screen(), TeamTabScreen::team);
        EXPECT_NE(view->leaveView(), nullptr);
        // Comparing two booleans checks both directions: the box must exist for primary and must
        // be missing for admin and member.
        EXPECT_EQ(view->dissolveView() != nullptr, viewer.uid == primary.uid);
    }
}

TEST_F(TeamLeaveDissolveTest, AMemberLeavesAfterConfirmingAndTheTabShowsTheNoTeamStack)
{
    world.signInAndLoad(member);
    const auto view = tab();
    // Cancel changes nothing.
    QTest::mouseClick(view->leaveView()->leaveButton(), Qt::LeftButton);
    QMessageBox* question = view->leaveView()->confirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("本当にチームを退出しますか？"));
    question->defaultButton()->click();
    // The test polls until the box is gone and does not use question after this point.
    ASSERT_TRUE(waitUntil([&] { return view->leaveView()->confirmation() == nullptr; }));
    EXPECT_FALSE(view->leaveView()->isLeaving());
    EXPECT_TRUE(world.storedTeam(teamId)->memberIds.contains(member.uid));

    QList<TeamTabScreen> whileLoading;
    // Qt calls slots in connection order, so whatever the tab connected while it was built has
    // already run when this probe reads the screen.
    QObject::connect(&world.team, &TeamService::isLoadingChanged, view.get(), [&](bool loading) {
        if (loading)
            whileLoading << view->screen();
    });
    leave(*view);
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::noTeam; }));
    // Exactly one entry means that loading started once and that the tab had already left the team
    // screen by then.
    EXPECT_EQ(whileLoading, QList<TeamTabScreen> { TeamTabScreen::loading });
    EXPECT_EQ(view->leaveView(), nullptr);
    EXPECT_NE(view->createTeamView(), nullptr);
    // Membership is stored on both sides, in the team's memberIds and in the user's teamId, so
    // both must be cleared.
    EXPECT_FALSE(world.storedTeam(teamId)->memberIds.contains(member.uid));
    EXPECT_FALSE(world.user(member.uid)->teamId.has_value());
}

// The primary administrator may leave while another administrator remains; that one is then
// first in adminIds and gets the dissolve box, but as the only administrator cannot leave.
TEST_F(TeamLeaveDissolveTest, TheLastAdministratorCannotLeaveAndTheNextAdministratorBecomesPrimary)
{
    world.signInAndLoad(primary);
    const auto primaryView = tab();
    leave(*primaryView);
    ASSERT_TRUE(waitUntil([&] { return primaryView->screen() == TeamTabScreen::noTeam; }));
    EXPECT_EQ(world.storedTeam(teamId)->adminIds, QStringList { admin.uid });

    world.signInAndLoad(admin);
    const auto view = tab();
    ASSERT_EQ(view->screen(), TeamTabScreen::team);
    EXPECT_NE(view->dissolveView(), nullptr);
    leave(*view);
    LeaveTeamView* box = view->leaveView();
    // This relies on the confirming click having set isLeaving() before leave() returned;
    // otherwise the wait would end before the service answered.
    ASSERT_TRUE(waitUntil([&] { return !box->isLeaving(); }));
    EXPECT_EQ(box->errorLabel()->text(),
        QStringLiteral("最後の管理者は退出できません。他のメンバーを管理者に昇格させてください。"));
    EXPECT_TRUE(box->errorLabel()->isVisible());
    EXPECT_TRUE(box->leaveButton()->isEnabled());
    EXPECT_EQ(view->screen(), TeamTabScreen::team);
    EXPECT_TRUE(world.storedTeam(teamId)->memberIds.contains(admin.uid));

    // With a second administrator the next attempt goes through; it clears the old text as soon
    // as it starts.
    await(world.db().updateDocument(TeamTest::Collection::teams, teamId,
        { { TeamData::Key::adminIds, cloud::ValueList { admin.uid, member.uid } } }));
    // The update above went straight to the database, past the service, so the test waits until
    // the service's own copy of the team has two administrators.
    ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->adminIds.size() == 2; }));
    // The box is fetched again so that the test does not depend on the old one surviving the team
    // update.
    box = view->leaveView();
    // Calling leaveTeam() directly skips the question, so there is nothing to confirm here.
    box->leaveTeam();
    EXPECT_TRUE(box->errorLabel()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::noTeam; }));
    EXPECT_FALSE(world.user(admin.uid)->teamId.has_value());
}

TEST_F(TeamLeaveDissolveTest, DissolvingSendsEveryMemberBackToTheNoTeamStack)
{
    world.signInAndLoad(primary);
    const auto view = tab();
    DissolveTeamView* box = view->dissolveView();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->dissolveButton(), Qt::LeftButton);
    QMessageBox* question = box->confirmation();
    QAbstractButton* confirm = confirmButton(question, QStringLiteral("解散する"));
    // A non-null confirm also proves that question is not null, since confirmButton returns null
    // without one.
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("チームを解散しますか？"));
    EXPECT_EQ(question->informativeText(),
        QStringLiteral("この操作は取り消せません。\n全メンバーに解散通知メールが送信されます。"));

    // The button follows the service's loading flag (the box heard it before this probe).
    QList<bool> enabledWhileLoading;
    QObject::connect(&world.team, &TeamService::isLoadingChanged, view.get(), [&](bool loading) {
        // The guard covers a tab that has already dropped the box. The list would then stay empty
        // and the comparison below would fail instead of crashing.
        if (loading && view->dissolveView())
            enabledWhileLoading << view->dissolveView()->dissolveButton()->isEnabled();
    });
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::noTeam; }));
    EXPECT_EQ(enabledWhileLoading, QList<bool> { false });
    EXPECT_EQ(view->dissolveView(), nullptr);
    // The box is gone by then; the result is told on the window.
    QMessageBox* notice = nullptr;
    // The notice is looked up by object name among the view's descendants, and polled for because
    // it may appear after the screen has changed.
    ASSERT_TRUE(waitUntil([&] {
        notice = view->findChild<QMessageBox*>(QStringLiteral("teamDissolvedNotice"));
        return notice != nullptr;
    }));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("チームを解散しました"));
    EXPECT_EQ(notice->informativeText(), QStringLiteral("全メンバーに解散通知メールを送信しました。"));
    notice->defaultButton()->click();

    EXPECT_FALSE(world.storedTeam(teamId).has_value());
    // Primary is checked again along with the others: the stored teamId must be gone for the
    // caller as well as for those who did nothing.
    for (const Account& account : { primary, admin, member }) {
        SCOPED_TRACE(account.email.toStdString());
        world.signInAndLoad(account);
        const auto memberView = tab();
        EXPECT_EQ(memberView->screen(), TeamTabScreen::noTeam);
        EXPECT_FALSE(world.user(account.uid)->teamId.has_value());
    }
}

// The result says what happened to the notices: all queued, who was left out, or not known.
TEST(DissolveResultMessage, SaysWhichNoticesWereNotQueued)
{
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
    // The result needs a time, but none of the expected texts contains it, so using the current
    // one does not make the test vary.
    const QDateTime end = QDateTime::currentDateTimeUtc();
    // An empty list and nullopt must stay distinct: the first means nobody was left out, the
    // second that nothing is known.
    const std::pair<std::optional<QStringList>, QString> cases[] = {
        { QStringList {}, QStringLiteral("全メンバーに解散通知メールを送信しました。") },
        { QStringList { "a@example.com", "b@example.com" },
            QStringLiteral("次のメンバーには解散通知メールを送信できませんでした:\na@example.com\nb@example.com") },
        { std::nullopt,
            QStringLiteral(
                "チームを解散しました。解散通知メールが全メンバーに送信されたかどうかは確認できませんでした。") },
    };
    for (const auto& [unnotified, text] : cases)
        EXPECT_EQ(DissolveTeamView::resultMessage(DissolveTeamResult { end, unnotified }), text);
}

TEST_F(TeamLeaveDissolveTest, AFailedDissolveIsShownUnderTheRowAndTheTeamStays)
{
    struct Case {
        const char* name;
        Account caller;
        bool functionFails;
        QString expected;
    };
    const Case cases[] = {
        { "cloud function failure", primary, true,
            QStringLiteral("サーバーに接続できません。しばらくしてから再度お試しください。") },
        { "not the primary administrator", admin, false,
            QStringLiteral("チームを解散できるのはチームを作成した管理者のみです") },
    };
    // Both cases use the same stored team, so the first failure must leave it whole for the
    // second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.signInAndLoad(c.caller);
        // The single failure is armed after signInAndLoad and for callFunction only, so it is
        // still pending when the dissolve starts.
        if (c.functionFails)
            world.faults->failNext(cloud::CloudCall::callFunction, 1, TeamTest::unavailable());
        // The box is shown to the primary administrator only; the service refuses anyone else.
        DissolveTeamView box(world.team);
        box.show();
        box.dissolveTeam();
        ASSERT_TRUE(waitUntil([&] { return box.errorLabel()->isVisibleTo(&box); }));
        EXPECT_EQ(box.errorLabel()->text(), c.expected);
        EXPECT_FALSE(box.isDissolved());
        EXPECT_TRUE(box.dissolveButton()->isEnabled());
        EXPECT_EQ(box.findChild<QMessageBox*>(QStringLiteral("teamDissolvedNotice")), nullptr);
        EXPECT_TRUE(world.storedTeam(teamId).has_value());
        // The team must survive in the database and also in the service's own copy, which the tab
        // displays.
        EXPECT_TRUE(world.team.currentTeam().has_value());
    }
}

} // namespace
