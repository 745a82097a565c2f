/*
 * Sends team invitations through the real box and services and compares what the administrator
 * sees with what was stored. A shared helper types, presses and waits; the tests then read the
 * error row or the success notice, and the invitation collection. Whoever is signed in matters
 * twice: it decides whether the service accepts a send, and whether the stored invitations can be
 * read back. Tests that change the account therefore sign the administrator in again before
 * counting.
 */
#include "support/screens/TeamScreenWorld.h"

#include "common/LocalizationService.h"

#include "screens/team/TeamInviteView.h"
#include "screens/team/TeamSettingsView.h"
#include "services/InvitationStatus.h"
#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The invitation box on the real team and invitation services over the embedded backend.
namespace {

using namespace TeamScreenTest;
using TestUtils::waitUntil;

// Three accounts: the administrator who invites, a member already in the team, and one outside it
// who can be invited.
class TeamInviteViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        admin = world.signUp(QStringLiteral("admin@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        loner = world.signUp(QStringLiteral("loner@example.com"));
        world.signIn(admin);
        teamId = world.storeTeam({ admin }, { member });
    }

    // The invitations stored for the team, pending or not.
    QList<InvitationData> invitations()
    {
        // Goes through the whole collection and skips other teams' records as well as those that
        // do not decode.
        QList<InvitationData> result;
        for (const cloud::DocumentSnapshot& document : world.all(TeamTest::Collection::invitations)) {
            const auto invitation = InvitationData::decode(document.data);
            if (invitation && invitation->teamId == teamId)
                result.append(*invitation);
        }
        return result;
    }

    // Types the address and presses the send button; waits until the send has finished.
    static void send(TeamInviteView& view, const QString& email)
    {
        // The address must not be blank, or the button stays disabled. A failed assertion ends the
        // helper and not the test.
        view.emailField()->setText(email);
        ASSERT_TRUE(view.sendButton()->isEnabled()) << email.toStdString();
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        // True after a refusal as well as after a success, so callers look at the error row or the
        // notice.
        ASSERT_TRUE(waitUntil([&] { return !view.isInviting(); }));
    }

    World world;
    Account admin;
    Account member;
    Account loner;
    QString teamId;
};

TEST_F(TeamInviteViewTest, AdministratorsGetTheBoxBetweenTheMembersAndTheSharedPrompt)
{
    world.signInAndLoad(admin);
    TeamSettingsView tab(world.services());
    tab.show();
    ASSERT_EQ(tab.screen(), TeamTabScreen::team);
    ASSERT_NE(tab.inviteView(), nullptr);
    EXPECT_NE(tab.customPromptView(), nullptr);

    // The account changes under the open tab, which has to drop both administrator boxes by
    // itself.
    world.signInAndLoad(member);
    // The screen was the team screen before the switch too, so waiting for that alone could pass
    // too early; the leave view is waited for as well.
    ASSERT_TRUE(waitUntil([&] { return tab.screen() == TeamTabScreen::team && tab.leaveView(); }));
    EXPECT_EQ(tab.inviteView(), nullptr);
    EXPECT_EQ(tab.customPromptView(), nullptr);
}

TEST_F(TeamInviteViewTest, ABlankAddressKeepsSendDisabled)
{
    world.signInAndLoad(admin);
    TeamInviteView view(world.team);
    view.show();
    // Blank covers no text, spaces with a tab, and the ideographic space that Japanese input
    // produces.
    for (const QString& blank : { QString(), QStringLiteral("  \t "), QStringLiteral("\u3000") }) {
        view.emailField()->setText(blank);
        EXPECT_FALSE(view.sendButton()->isEnabled()) << blank.toStdString();
    }
    // The button asks for something besides blanks, not for a valid address; the form is checked
    // when sending.
    view.emailField()->setText(QStringLiteral(" x"));
    EXPECT_TRUE(view.sendButton()->isEnabled());
}

TEST_F(TeamInviteViewTest, ASentInvitationClearsTheBoxAndOpensTheNotice)
{
    world.signInAndLoad(admin);
    TeamInviteView view(world.team);
    view.show();
    EXPECT_EQ(view.selectedRole(), TeamRole::member);
    EXPECT_FALSE(view.adminNote()->isVisible());
    // Segment 1 is the administrator role. Choosing it makes the send differ from the default that
    // the box returns to.
    view.rolePicker()->segmentButton(1)->click();
    EXPECT_EQ(view.selectedRole(), TeamRole::admin);
    EXPECT_TRUE(view.adminNote()->isVisible());
    EXPECT_EQ(view.adminNote()->text(), QStringLiteral("💡 管理者はメンバーの招待・削除、チーム設定の変更ができます"));

    send(view, loner.email);
    EXPECT_TRUE(view.errorLabel()->isHidden());
    EXPECT_EQ(view.emailField()->text(), QString());
    // The box is back at the default role, while the stored invitation below has the chosen one.
    EXPECT_EQ(view.selectedRole(), TeamRole::member);
    EXPECT_EQ(view.rolePicker()->currentIndex(), 0);
    EXPECT_FALSE(view.adminNote()->isVisible());
    QMessageBox* notice = view.successDialog();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("招待を送信しました"));
    EXPECT_EQ(notice->informativeText(),
        QStringLiteral("招待メールを送信しました。招待されたユーザーがアプリにログインすると、招待が表示されます。"));
    EXPECT_FALSE(notice->informativeText().contains(loner.email));
    notice->defaultButton()->click();
    // The pointer turns null once the event loop has dealt with the closing, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return view.successDialog() == nullptr; }));

    const QList<InvitationData> stored = invitations();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().email, loner.email);
    EXPECT_EQ(stored.first().effectiveRole(), TeamRole::admin);
    EXPECT_EQ(stored.first().status, InvitationStatus::pending);
    EXPECT_EQ(stored.first().invitedBy, admin.uid);
    // One send leaves one mail document beside the one invitation.
    EXPECT_EQ(world.all(TeamTest::Collection::mail).size(), 1);
}

// Each case breaks one or more of the service's conditions; the first in the service's order
// is the one shown. Nothing is stored for a refusal and the box keeps what was typed.
TEST_F(TeamInviteViewTest, RefusalsAreShownUnderTheBoxInTheServicesOrder)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString email;
        QString expected;
        int storesInvitation = 0; // the arrangement itself stores one
    };
    // None of the three accounts has this address; its row stores an invitation to this same team.
    const QString otherTeamInvitee = QStringLiteral("invited@example.com");
    // The rows follow the order of the checks. For example, a member who invites themselves breaks
    // two conditions and gets the one about administrator rights, which puts that check ahead of
    // the one for the own address. The last row breaks the form alone.
    const Case cases[] = {
        { "no current team, signed out too",
            [&] {
                world.team.stopListening();
                world.signOut();
            },
            loner.email, QStringLiteral("チームに所属していません") },
        { "signed out, and the caller's own address", [&] { world.signOut(); }, admin.email,
            QStringLiteral("ログインが必要です") },
        { "a member, inviting themselves", [&] { world.signInAndLoad(member); }, member.email,
            QStringLiteral("管理者権限が必要です") },
        { "own address", [] {}, admin.email, QStringLiteral("自分自身を招待することはできません") },
        { "a member's address, also invited already", [&] { world.storeInvitation(member, teamId, admin); },
            member.email, member.email + QStringLiteral("は既にチームのメンバーです"), 1 },
        { "invited already",
            [&] {
                world.storeInvitation({ QString(), otherTeamInvitee }, teamId, admin);
            },
            otherTeamInvitee, QStringLiteral("既に招待済みです"), 1 },
        // Refused here, not by the mail relay after the notice said "sent".
        { "not an address", [] {}, QStringLiteral("not-an-email"),
            QStringLiteral("メールアドレスの形式が正しくありません") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows sign out or change the account, so each round loads the administrator's
        // team anew.
        world.signInAndLoad(admin);
        TeamInviteView view(world.team);
        view.show();
        view.setSelectedRole(TeamRole::admin);
        // Counted before the arrangement, since invitations stay from round to round. In the
        // "invited already" row one is left from the row before: 1 before, 1 arranged, 2 after,
        // none from the send.
        const qsizetype before = invitations().size();
        // The view was built for a signed-in administrator, so the refusal has to come from the
        // service at sending.
        c.arrange();
        send(view, c.email);
        EXPECT_EQ(view.errorLabel()->text(), c.expected);
        EXPECT_TRUE(view.errorLabel()->isVisibleTo(&view));
        EXPECT_EQ(view.emailField()->text(), c.email);
        EXPECT_EQ(view.selectedRole(), TeamRole::admin);
        EXPECT_EQ(view.successDialog(), nullptr);
        // Read back as the administrator: the store's rules keep others out.
        world.signIn(admin);
        EXPECT_EQ(invitations().size(), before + c.storesInvitation);
        // Editing does not clear the text; the next send does.
        view.emailField()->setText(c.email + QStringLiteral("x"));
        EXPECT_EQ(view.errorLabel()->text(), c.expected);
    }
}

TEST_F(TeamInviteViewTest, AnExpiredInvitationDoesNotBlockANewOne)
{
    world.signInAndLoad(admin);
    // Dated eight days back, which the service treats as expired. It is written straight to the
    // store because a normal send would not carry an old date.
    const InvitationData expired = InvitationData::create(
        newRecordId(), loner.email, teamId, admin.uid, TeamRole::member, QDateTime::currentDateTime().addDays(-8));
    await(world.db().setDocument(TeamTest::Collection::invitations, expired.invitationId, expired.encode()));

    TeamInviteView view(world.team);

    view.show();
    send(view, loner.email);
    EXPECT_TRUE(view.errorLabel()->isHidden()) << view.errorLabel()->text().toStdString();
    // The expired record stays next to the new one instead of being replaced.
    EXPECT_EQ(invitations().size(), 2);
    // The fresh one now blocks a third.
    view.successDialog()->close();
    // Same address again: the expired record let the second invitation through, the pending one
    // stops this.
    send(view, loner.email);
    EXPECT_EQ(view.errorLabel()->text(), QStringLiteral("既に招待済みです"));
}

// An address goes as typed (the mail goes to the spelling the administrator chose) and is one
// mailbox however it is spelled: a member's or an invited address in another spelling is refused.
TEST_F(TeamInviteViewTest, AddressesGoAsTypedAndAreComparedByTheirKey)
{
    world.signInAndLoad(admin);
    TeamInviteView view(world.team);
    view.show();
    send(view, QStringLiteral("Loner@Example.com"));
    EXPECT_TRUE(view.errorLabel()->isHidden()) << view.errorLabel()->text().toStdString();
    if (view.successDialog())
        view.successDialog()->close();
    // The first message names the member by the stored spelling, not by the capitals typed here.
    const std::pair<QString, QString> refused[] = {
        { QStringLiteral("MEMBER@example.com"), QStringLiteral("member@example.comは既にチームのメンバーです") },
        { QStringLiteral("loner@example.com"), QStringLiteral("既に招待済みです") },
    };
    for (const auto& [email, message] : refused) {
        SCOPED_TRACE(email.toStdString());
        send(view, email);
        EXPECT_EQ(view.errorLabel()->text(), message);
    }
    // A single entry shows two things: the refused spellings stored nothing, and the accepted one
    // kept its capitals.
    QStringList stored;
    for (const InvitationData& invitation : invitations())
        stored << invitation.email;
    EXPECT_EQ(stored, QStringList { QStringLiteral("Loner@Example.com") });
}

// The server's own wording is for the log: the row says it in the app's words.
TEST_F(TeamInviteViewTest, AHostedFailureShowsTheAppsOwnText)
{
    world.signInAndLoad(admin);
    TeamInviteView view(world.team);
    view.show();
    // Sending an invitation goes through commit, so that is the call made to fail, once.
    world.faults->failNext(cloud::CloudCall::commit, 1, TeamTest::unavailable());
    send(view, loner.email);
    EXPECT_EQ(
        view.errorLabel()->text(), QStringLiteral("サーバーに接続できません。しばらくしてから再度お試しください。"));
    // The address stays in the box, ready for another attempt.
    EXPECT_EQ(view.emailField()->text(), loner.email);
    // The service's general message differs from the row's text, which gives the cause instead.
    EXPECT_EQ(world.invitations.errorMessage(), QStringLiteral("招待の送信に失敗しました"));
    EXPECT_TRUE(invitations().isEmpty());
}

} // namespace
