/*
 * Drives the team tab and its single boxes against a world with five accounts, four of them in one
 * stored team, and checks both what the widgets show and what the database holds. A test stores
 * its records, signs in as the viewer it needs, and builds either the whole tab or one box from a
 * copy of the team data. Writes return to the views through listeners, so tests poll with
 * waitUntil after a write. The world's fault object fails or counts chosen backend calls. Tests
 * that change the shared interface language put Japanese back at their end.
 */
#include "support/AppLogCapture.h"
#include "support/cloud/CloudTestSupport.h"
#include "support/screens/TeamScreenWorld.h"

#include "common/LocalizationService.h"

#include "screens/team/CreateTeamView.h"
#include "screens/team/InvitationRow.h"
#include "screens/team/LeaveTeamView.h"
#include "screens/team/MemberRow.h"
#include "screens/team/PendingInvitationsView.h"
#include "screens/team/TeamCustomPromptView.h"
#include "screens/team/TeamInfoView.h"
#include "screens/team/TeamInviteView.h"
#include "screens/team/TeamLogoView.h"
#include "screens/team/TeamMembersView.h"
#include "screens/team/TeamSettingsView.h"
#include "services/InvitationStatus.h"
#include "ui/QtTranslations.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// The team tab on the real team, user and invitation services over the embedded backend:
// which screen it shows, joining by invitation, creating a team, and what each role sees
// and may do in the team stack.
namespace {

using namespace TeamScreenTest;
using TestUtils::waitUntil;

class TeamSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
        primary = world.signUp(QStringLiteral("primary@example.com"));
        admin = world.signUp(QStringLiteral("admin@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        pretender = world.signUp(QStringLiteral("pretender@example.com"));
        loner = world.signUp(QStringLiteral("loner@example.com"));
        world.signIn(primary);
        // The first list holds the administrators, beginning with the primary one, and the second
        // the ordinary members. That makes the four rows and the 4人 expected below; loner stays
        // outside so that tests can invite an account without a team.
        teamId = world.storeTeam({ primary, admin }, { member, pretender });
        // The pretender's own record claims the admin role; adminIds does not list them.
        world.setMembership(pretender, teamId, TeamRole::admin);
    }

    // The tab is really shown, because isVisible() on a child is false while its window is hidden.
    // Tests that build a box on its own do not show it and use isHidden() or isVisibleTo()
    // instead.
    std::unique_ptr<TeamSettingsView> tab()
    {
        auto view = std::make_unique<TeamSettingsView>(world.services());
        view->resize(600, 700);
        view->show();
        return view;
    }

    // Goes past the service's published copy to the stored document. It is asked again at each
    // use, so a waitUntil around it sees the write as soon as it lands.
    std::optional<TeamData> stored() { return world.storedTeam(teamId); }

    World world;
    Account primary;
    Account admin;
    Account member;
    Account pretender;
    Account loner;
    QString teamId;
};

TEST_F(TeamSettingsViewTest, LoginRequiredUntilARecordIsLoadedAndAgainAfterSignOut)
{
    world.signOut();
    const auto view = tab();
    EXPECT_EQ(view->screen(), TeamTabScreen::loginRequired);
    EXPECT_TRUE(view->currentScreenWidget()->isVisible());

    // The tab stays open while the account changes, and its screen is checked at once, without a
    // wait: signInAndLoad() has to return only after the record is published and the tab has
    // switched.
    world.signInAndLoad(loner);
    EXPECT_EQ(view->screen(), TeamTabScreen::noTeam);
    ASSERT_NE(view->createTeamView(), nullptr);
    // No invitations: the box is not shown at all.
    EXPECT_FALSE(view->pendingInvitationsView()->isVisible());

    world.signOutAndUnload();
    EXPECT_EQ(view->screen(), TeamTabScreen::loginRequired);
    EXPECT_EQ(view->createTeamView(), nullptr);
}

TEST_F(TeamSettingsViewTest, AcceptingAnInvitationSwitchesToTheTeamStack)
{
    world.storeInvitation(loner, teamId, primary);
    world.signInAndLoad(loner);
    const auto view = tab();
    ASSERT_TRUE(waitUntil([&] { return world.invitations.pendingInvitationCount() == 1; }));
    ASSERT_EQ(view->screen(), TeamTabScreen::noTeam);
    PendingInvitationsView* pending = view->pendingInvitationsView();
    ASSERT_TRUE(pending->isVisible());
    ASSERT_EQ(pending->rows().size(), 1);
    InvitationRow* row = pending->rows().first();
    EXPECT_EQ(row->teamLabel()->text(), QStringLiteral("チームID: ") + teamId.left(8) + QStringLiteral("..."));
    EXPECT_EQ(row->expiryLabel()->text(), QStringLiteral("6日後に期限切れ"));

    QTest::mouseClick(row->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team; }));
    EXPECT_TRUE(stored()->memberIds.contains(loner.uid));
    EXPECT_FALSE(stored()->adminIds.contains(loner.uid));
    ASSERT_NE(view->membersView(), nullptr);
    // Four members of the stored team and the new one make five rows. The five boxes are the set
    // for an ordinary member, which shows that accepting gave no administrator rights.
    EXPECT_EQ(view->membersView()->rows().size(), 5);
    EXPECT_EQ(view->teamBoxes().size(), 5);
}

TEST_F(TeamSettingsViewTest, DecliningRemovesTheRowAndLeavesTheUserOutsideTheTeam)
{
    const QString first = world.storeInvitation(loner, teamId, primary);
    const QString second = world.storeInvitation(loner, teamId, primary);
    world.signInAndLoad(loner);
    const auto view = tab();
    ASSERT_TRUE(waitUntil([&] { return view->pendingInvitationsView()->rows().size() == 2; }));
    InvitationRow* kept = view->pendingInvitationsView()->rows().at(1);

    QTest::mouseClick(view->pendingInvitationsView()->rows().at(0)->declineButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->pendingInvitationsView()->rows().size() == 1; }));
    // The remaining row is the same widget, not a rebuilt one.
    EXPECT_EQ(view->pendingInvitationsView()->rows().first(), kept);

    QTest::mouseClick(kept->declineButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->pendingInvitationsView()->isVisible(); }));
    EXPECT_EQ(view->screen(), TeamTabScreen::noTeam);
    EXPECT_FALSE(world.user(loner.uid)->teamId.has_value());
    EXPECT_FALSE(stored()->memberIds.contains(loner.uid));
    // Declined invitations stay in the database with a new status; they are not deleted. They are
    // read back one by one because the rows are gone by now.
    for (const QString& id : { first, second }) {
        const auto invitation
            = InvitationData::decode(await(world.db().getDocument(TeamTest::Collection::invitations, id)).data);
        EXPECT_EQ(invitation->status, InvitationStatus::declined);
    }
}

TEST_F(TeamSettingsViewTest, AcceptRefusedForAMemberOfAnotherTeamShowsWhyUnderTheRow)
{
    world.signIn(loner);
    const QString otherTeam = world.storeTeam({ loner }, {}, QStringLiteral("Other"));
    world.storeInvitation(member, otherTeam, loner);
    world.signInAndLoad(member);
    // The member's own team is published, so the tab shows it; the row is tested on its own.
    ASSERT_TRUE(waitUntil([&] { return world.invitations.pendingInvitationCount() == 1; }));
    InvitationRow row(world.invitations.pendingInvitations().first(), world.invitations, world.team);
    row.accept();
    ASSERT_TRUE(waitUntil([&] { return !row.isProcessing(); }));
    EXPECT_EQ(
        row.errorLabel()->text(), QStringLiteral("現在別のチームに所属しています。退出してから再度お試しください。"));
    EXPECT_TRUE(row.acceptButton()->isEnabled());
    EXPECT_FALSE(world.storedTeam(otherTeam)->memberIds.contains(member.uid));
}

// The access rules refuse an expired invitation in their own English words; the row says why
// in the interface language.
TEST_F(TeamSettingsViewTest, AcceptingAnExpiredInvitationSaysSoInTheInterfaceLanguage)
{
    // Built by hand with a creation time eight days back and written straight to the database,
    // since it has to be past its expiry at the moment it is stored.
    const InvitationData expired = InvitationData::create(
        newRecordId(), loner.email, teamId, primary.uid, TeamRole::member, QDateTime::currentDateTime().addDays(-8));
    await(world.db().setDocument(TeamTest::Collection::invitations, expired.invitationId, expired.encode()));
    world.signInAndLoad(loner);
    const std::pair<AppLanguage, QString> cases[] = {
        { AppLanguage::japanese, QStringLiteral("この招待は期限切れです。管理者に新しい招待を依頼してください。") },
        { AppLanguage::english,
            QStringLiteral("This invitation has expired. Ask the team's administrator for a new one.") },
    };
    // The refused acceptance leaves the invitation as it was, so the same one serves both
    // languages. Each pass makes a new row after the language is set.
    for (const auto& [language, text] : cases) {
        LocalizationService::shared().setCurrentLanguage(language);
        InvitationRow row(expired, world.invitations, world.team);
        row.accept();
        ASSERT_TRUE(waitUntil([&] { return !row.isProcessing(); }));
        EXPECT_EQ(row.errorLabel()->text(), text);
        EXPECT_TRUE(row.acceptButton()->isEnabled());
    }
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
    EXPECT_FALSE(world.user(loner.uid)->teamId.has_value());
}

// A failure under a row, even one of reaching the server, stays when the connection comes back
// and goes with the next press.
TEST_F(TeamSettingsViewTest, AFailureUnderARowStaysUntilTheNextPress)
{
    world.storeInvitation(loner, teamId, primary);
    world.signInAndLoad(loner);
    ASSERT_TRUE(waitUntil([&] { return world.invitations.pendingInvitationCount() == 1; }));
    InvitationRow row(world.invitations.pendingInvitations().first(), world.invitations, world.team);

    // Fails just the next commit, the call that accepting goes through. Declining goes through a
    // document update, which is why the second fault below is set on a different call.
    world.faults->failNext(cloud::CloudCall::commit, 1, TeamTest::unavailable());
    row.accept();
    ASSERT_TRUE(waitUntil([&] { return !row.isProcessing(); }));
    EXPECT_EQ(
        row.errorLabel()->text(), QStringLiteral("サーバーに接続できません。しばらくしてから再度お試しください。"));
    // The signal is raised by hand in place of a real reconnection. The row was never shown, so
    // isHidden() is what tells whether its label was put away.
    emit world.team.connectionRestored();
    EXPECT_FALSE(row.errorLabel()->isHidden());

    world.faults->failNext(cloud::CloudCall::updateDocument, 1,
        cloud::CloudError::database(cloud::CloudError::permissionDenied, QStringLiteral("Refused.")));
    row.decline();
    ASSERT_TRUE(waitUntil([&] { return !row.isProcessing(); }));
    EXPECT_EQ(row.errorLabel()->text(), QStringLiteral("この操作を行う権限がありません"));
    EXPECT_FALSE(row.errorLabel()->isHidden());
}

TEST_F(TeamSettingsViewTest, CreatingATeamSendsTheNameAsTypedAndShowsTheNewTeam)
{
    world.signInAndLoad(loner);
    const auto view = tab();
    CreateTeamView* form = view->createTeamView();
    // Nothing, spaces with a tab, and the ideographic space U+3000 used in Japanese typing all
    // count as blank, so the button stays disabled.
    for (const QString& blank : { QString(), QStringLiteral("  \t "), QStringLiteral("\u3000") }) {
        form->nameField()->setText(blank);
        EXPECT_FALSE(form->createButton()->isEnabled()) << blank.toStdString();
    }
    // The outer whitespace does not hold the button back and is gone from the stored name: two
    // spaces, New Team and a tab end up as New Team.
    form->nameField()->setText(QStringLiteral("  New Team\t"));
    ASSERT_TRUE(form->createButton()->isEnabled());
    // While the service writes, the loading screen stands in for the form (the tab hears the
    // flag first: it connected before this probe).
    QList<TeamTabScreen> whileLoading;
    QObject::connect(&world.team, &TeamService::isLoadingChanged, view.get(), [&](bool loading) {
        if (loading)
            whileLoading << view->screen();
    });
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !world.team.isLoading(); }));
    // One entry means the flag was raised once and the form had already given way when it was; a
    // second loading phase would add another entry.
    EXPECT_EQ(whileLoading, QList<TeamTabScreen> { TeamTabScreen::loading });
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team; }));
    EXPECT_EQ(world.team.currentTeam()->name, QStringLiteral("New Team"));
    // The creator is the primary administrator: all eight boxes are due.
    EXPECT_EQ(view->teamBoxes().size(), 8);
    EXPECT_EQ(view->infoView()->nameLabel()->text(), QStringLiteral("New Team"));
}

TEST_F(TeamSettingsViewTest, CreatingWhileTheRecordNamesAnUnpublishedTeamIsRefused)
{
    world.signInAndLoad(member);
    // The record keeps its team id while the team is not published (listener not yet delivered).
    world.team.stopListening();
    const auto view = tab();
    // The tab goes by the published team and offers the form, while the refusal goes by the id in
    // the user's record. The typed name is kept so that the user need not enter it again.
    ASSERT_EQ(view->screen(), TeamTabScreen::noTeam);
    CreateTeamView* form = view->createTeamView();
    form->nameField()->setText(QStringLiteral("Second"));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !form->isCreating(); }));
    EXPECT_EQ(form->errorLabel()->text(),
        QStringLiteral("既にチームに所属しています。現在のチームを退出してから作成してください。"));
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("Second"));
}

// What each viewer sees in the team stack of the same team.
TEST_F(TeamSettingsViewTest, EachRoleSeesItsOwnControls)
{
    // The expected box counts build on each other: five for an ordinary member, the invitation and
    // prompt boxes more for an administrator, and one further box for the primary administrator.
    struct Case {
        const char* name;
        Account viewer;
        bool admin;
        int boxes;
    };
    const Case cases[] = {
        { "primary administrator", primary, true, 8 },
        { "administrator", admin, true, 7 },
        { "member", member, false, 5 },
        { "teamRole admin, not in adminIds", pretender, false, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The viewers take turns in one world. The tab is local to the loop body, so it is
        // destroyed before the next account signs in.
        world.signInAndLoad(c.viewer);
        const auto view = tab();
        ASSERT_EQ(view->screen(), TeamTabScreen::team);
        EXPECT_EQ(view->teamBoxes().size(), c.boxes);

        TeamInfoView* info = view->infoView();
        EXPECT_EQ(info->roleLabel()->text(), c.admin ? QStringLiteral("管理者") : QStringLiteral("メンバー"));
        EXPECT_EQ(info->roleSymbol()->property("roleSymbol").toString(),
            c.admin ? QStringLiteral("star.fill") : QStringLiteral("person.fill"));
        EXPECT_EQ(info->editButton()->isVisible(), c.admin);
        EXPECT_EQ(info->memberCountLabel()->text(), QStringLiteral("4人"));

        TeamLogoView* logo = view->logoView();
        EXPECT_EQ(logo->changeButton()->isVisible(), c.admin);
        EXPECT_EQ(logo->adminNote()->isVisible(), !c.admin);
        EXPECT_FALSE(logo->deleteButton()->isVisible()); // no logo yet

        const QList<MemberRow*> rows = view->membersView()->rows();
        ASSERT_EQ(rows.size(), 4);
        for (MemberRow* row : rows) {
            SCOPED_TRACE(row->nameLabel()->text().toStdString());
            const bool own = row->memberId() == c.viewer.uid;
            EXPECT_EQ(row->ownMark()->isVisible(), own);
            EXPECT_EQ(row->menuButton()->isVisible(), c.admin && !own);
            // Worked out from the team's administrators, not from each member's record, so the
            // pretender's row is expected to read as an ordinary member and to offer promotion.
            const bool rowAdmin = row->memberId() == primary.uid || row->memberId() == admin.uid;
            EXPECT_EQ(row->roleLabel()->text(), rowAdmin ? QStringLiteral("管理者") : QStringLiteral("メンバー"));
            // An action keeps its own visible flag whether or not the menu button shows, so these
            // three hold for viewers without a menu as well.
            EXPECT_EQ(row->promoteAction()->isVisible(), !rowAdmin);
            EXPECT_EQ(row->demoteAction()->isVisible(), rowAdmin); // two administrators
            EXPECT_TRUE(row->removeAction()->isVisible());
        }
        EXPECT_EQ(view->membersView()->rowFor(member.uid)->nameLabel()->text(), member.email);
    }
}

TEST_F(TeamSettingsViewTest, WithoutAdministratorsEveryoneSeesTheMemberView)
{
    world.signInAndLoad(primary);
    TeamData team = *world.team.currentTeam();
    // Only this local copy loses its administrators; nothing is written. The boxes are built from
    // the data handed to them, so they show a state the stored team does not have.
    team.adminIds.clear();
    const UserData viewer = *world.users.currentUserData();
    TeamInfoView info(team, viewer, world.team);
    EXPECT_EQ(info.roleLabel()->text(), QStringLiteral("メンバー"));
    EXPECT_TRUE(info.editButton()->isHidden());
    TeamMembersView members(team, viewer, world.team);
    for (MemberRow* row : members.rows()) {
        EXPECT_TRUE(row->menuButton()->isHidden());
        EXPECT_EQ(row->roleLabel()->text(), QStringLiteral("メンバー"));
    }
    TeamLogoView logo(team, viewer, world.team, world.services().logoSource);
    EXPECT_TRUE(logo.changeButton()->isHidden());
}

TEST_F(TeamSettingsViewTest, TheLastAdministratorRowOffersNoDemotion)
{
    world.signInAndLoad(primary);
    TeamData team = *world.team.currentTeam();
    // With one id left in the copy, admin counts as an ordinary member and is offered promotion.
    // The remaining administrator's row is the viewer's own and has no menu button, so no demotion
    // can start from it.
    team.adminIds = { primary.uid };
    TeamMembersView members(team, *world.users.currentUserData(), world.team);
    MemberRow* self = members.rowFor(primary.uid);
    EXPECT_TRUE(self->menuButton()->isHidden());
    MemberRow* other = members.rowFor(admin.uid);
    EXPECT_TRUE(other->promoteAction()->isVisible());
    EXPECT_FALSE(other->demoteAction()->isVisible());
}

// The placeholder of a member whose document has not loaded is plain Japanese in every language.
TEST_F(TeamSettingsViewTest, AMemberNotLoadedYetShowsTheJapanesePlaceholder)
{
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    world.signInAndLoad(primary);
    // A newly made id belongs to none of the accounts, so no user document arrives to replace the
    // placeholder.
    MemberRow row(newRecordId(), *world.storedTeam(teamId), primary.uid, world.team);
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("読み込み中..."));
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
}

TEST_F(TeamSettingsViewTest, RenamingInPlace)
{
    world.signInAndLoad(admin);
    const auto view = tab();
    TeamInfoView* info = view->infoView();
    info->startEditing();
    ASSERT_TRUE(info->showsEditor());
    EXPECT_EQ(info->nameField()->text(), QStringLiteral("Team A"));

    // Spaces only: refused by the service, the editor stays open with the text.
    info->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(info->saveButton(), Qt::LeftButton);
    // The refusal changes nothing that could be waited for, so a fixed pause gives a wrong closing
    // of the editor time to happen.
    QTest::qWait(50);
    EXPECT_TRUE(info->showsEditor());
    EXPECT_EQ(info->nameField()->text(), QStringLiteral("   "));

    info->nameField()->setText(QStringLiteral(" Renamed "));
    QTest::mouseClick(info->saveButton(), Qt::LeftButton);
    // Three steps in turn: the editor closes when the service is done, the stored name is trimmed,
    // and the label follows once the changed team reaches the tab.
    ASSERT_TRUE(waitUntil([&] { return !info->showsEditor(); }));
    EXPECT_EQ(stored()->name, QStringLiteral("Renamed"));
    ASSERT_TRUE(waitUntil([&] { return info->nameLabel()->text() == QStringLiteral("Renamed"); }));
    // The same view was updated in place.
    EXPECT_EQ(view->infoView(), info);

    // Cancel keeps the stored name; the next edit starts from it again.
    info->startEditing();
    info->nameField()->setText(QStringLiteral("Draft"));
    info->cancelEditing();
    EXPECT_FALSE(info->showsEditor());
    info->startEditing();
    EXPECT_EQ(info->nameField()->text(), QStringLiteral("Renamed"));
}

TEST_F(TeamSettingsViewTest, TheAdministratorMenuPromotesDemotesAndRemoves)
{
    world.signInAndLoad(admin);
    const auto view = tab();
    // trigger() runs the entry without opening the menu. The store changes first and the tab
    // follows, hence the two waits, and the row is looked up afresh in every poll instead of being
    // held across an update.
    view->membersView()->rowFor(member.uid)->promoteAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return stored()->adminIds.contains(member.uid); }));
    ASSERT_TRUE(waitUntil([&] { return view->membersView()->rowFor(member.uid)->demoteAction()->isVisible(); }));
    EXPECT_EQ(view->membersView()->rowFor(member.uid)->roleLabel()->text(), QStringLiteral("管理者"));

    // Another administrator may demote the primary administrator.
    view->membersView()->rowFor(primary.uid)->demoteAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !stored()->adminIds.contains(primary.uid); }));

    view->membersView()->rowFor(pretender.uid)->removeAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !stored()->memberIds.contains(pretender.uid); }));
    // The screen and the pointer are tested before the rows are counted, so the poll also holds
    // while the team stack is away. Three are left of four: the demoted primary administrator is
    // still a member.
    ASSERT_TRUE(waitUntil([&] {
        return view->screen() == TeamTabScreen::team && view->membersView() && view->membersView()->rows().size() == 3;
    }));
    EXPECT_FALSE(world.user(pretender.uid)->teamId.has_value());
}

// Adds a folder for image files to the accounts and the team of the base fixture; the folder and
// its files go away with each test.
class TeamLogoViewTest : public TeamSettingsViewTest {
protected:
    // The format serves both as the encoder and, in lower case, as the extension: PNG gives
    // logo.png. A second call with the same format in one test overwrites the first file. The save
    // is checked with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a
    // value.
    QString writeImage(const QSize& size, const char* format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        const QString path = files.filePath(QStringLiteral("logo.") + QString::fromLatin1(format).toLower());
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    QTemporaryDir files;
};

TEST_F(TeamLogoViewTest, AnAdministratorUploadsAChosenFileAndEveryoneSeesIt)
{
    world.signInAndLoad(admin);
    const auto view = tab();
    EXPECT_FALSE(view->logoView()->showsLogo());
    view->logoView()->handleImport({ writeImage(QSize(2048, 1024), "PNG") });
    ASSERT_TRUE(waitUntil([&] { return stored()->logoURL.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team && view->logoView()->showsLogo(); }));
    EXPECT_TRUE(view->logoView()->errorLabel()->isHidden());
    EXPECT_TRUE(view->logoView()->deleteButton()->isVisible());

    const TeamLogoSource source = world.services().logoSource;
    const std::optional<QString> path = source.pathFor(*this->stored()->logoURL);
    ASSERT_TRUE(path.has_value());
    const QByteArray jpeg = await(source.download(*path));
    // The picture is twice as wide as high and far over the stored size. It is scaled to 512 on
    // the longer side with its shape kept, so 2048×1024 becomes 512×256, and is stored as JPEG
    // although the input is a PNG.
    EXPECT_LE(jpeg.size(), 512000);
    EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), QSize(512, 256));

    // A member's tab loads the same logo from the store.
    world.signInAndLoad(member);
    const auto memberView = tab();
    ASSERT_TRUE(waitUntil([&] { return memberView->logoView()->showsLogo(); }));
}

// Every reply of a member rewrites the team document's update time: the tile keeps its picture
// (no spinner, no second download) until the logo itself changes. A new logo of the same team
// keeps the file's address and is shown all the same.
TEST_F(TeamLogoViewTest, TheTileLoadsTheLogoAgainOnlyForANewPicture)
{
    world.signInAndLoad(admin);
    const auto view = tab();
    // The middle pixel of the tile tells which logo is drawn: around red 30 and blue 200 for the
    // first picture, full red and no blue for the second.
    const auto centre = [&] {
        return view->logoView()->tile()->pixmap().toImage().pixelColor(
            TeamLogoView::tileSize / 2, TeamLogoView::tileSize / 2);
    };
    const QString blue = writeImage(QSize(64, 64), "PNG");
    view->logoView()->handleImport({ blue });
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team && view->logoView()->showsLogo(); }));
    const QString address = *stored()->logoURL;
    // Taken after the first logo is on the tile, so a later rise in the count would be an extra
    // download.
    const int downloads = world.faults->callCount(cloud::CloudCall::download);

    struct Change {
        const char* name;
        cloud::FieldUpdates fields;
    };
    const Change changes[] = {
        { "a member's reply counted", { { TeamData::Key::totalUsageCount, qint64(7) } } },
        { "renamed", { { TeamData::Key::name, QStringLiteral("Renamed") } } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        cloud::FieldUpdates fields = change.fields;
        // The update time is set ahead of the clock, so it differs from the one left by the
        // upload; the wait below ends when a changed time reaches the service.
        fields.insert(TeamData::Key::updatedAt, cloud::Value(QDateTime::currentDateTime().addSecs(60)));
        const QDateTime before = world.team.currentTeam()->updatedAt;
        await(world.db().updateDocument(TeamTest::Collection::teams, teamId, fields));
        ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->updatedAt != before; }));
        EXPECT_FALSE(view->logoView()->isLoadingLogo());
        EXPECT_TRUE(view->logoView()->showsLogo());
        EXPECT_EQ(world.faults->callCount(cloud::CloudCall::download), downloads);
    }

    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString redPath = files.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(redPath));
    view->logoView()->handleImport({ redPath });
    // JPEG is lossy, so the colour is tested by range and not for exact red. The first logo, with
    // red 30 and blue 200, fails both limits, so the poll cannot end on the old picture.
    ASSERT_TRUE(waitUntil([&] {
        return view->screen() == TeamTabScreen::team && view->logoView()->showsLogo() && centre().red() > 200
            && centre().blue() < 60;
    }));
    EXPECT_EQ(*stored()->logoURL, address);
}

TEST_F(TeamLogoViewTest, TheChangeButtonOpensAWindowModalFileDialogForTheThreeFormats)
{
    const QtTranslations qtTexts;
    world.signInAndLoad(admin);
    const auto view = tab();
    QTest::mouseClick(view->logoView()->changeButton(), Qt::LeftButton);
    QFileDialog* dialog = view->window()->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // A desktop's own file chooser is used wherever Qt's platform theme offers one.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    const QString filter = dialog->nameFilters().join(QLatin1Char(' '));
    for (const char* pattern : { "*.jpg", "*.jpeg", "*.png", "*.heic" })
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
    // Qt's own dialog (no native one here) speaks the interface language, and its file type
    // box shows the whole of its entry.
    const auto* fileName = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_NE(fileName, nullptr);
    EXPECT_EQ(fileName->text(), QStringLiteral("ファイル名(&N):"));
    // Nothing is typed in for the user, not even the name of a missing pictures folder.
    const auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text(), QString());
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText(), QStringLiteral("画像 (JPEG, PNG, HEIC)"));
    // Asks the style how much room the box leaves for its text, without the frame and arrow, and
    // compares that with the width of the text in the box's font.
    QStyleOptionComboBox option;
    option.initFrom(types);
    const QRect field
        = types->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, types);
    EXPECT_LE(types->fontMetrics().horizontalAdvance(types->currentText()), field.width());
    // The chosen file goes through the same import as in the other tests.
    dialog->filesSelected({ writeImage(QSize(32, 32), "PNG") });
    // The choice was already handed over by the signal, so rejecting merely closes the dialog and
    // the import still finishes.
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return stored()->logoURL.has_value(); }));
}

// The box's failure texts are plain Japanese whatever the interface language.
TEST_F(TeamLogoViewTest, ImportFailuresAreShownInTheBox)
{
    LocalizationService::shared().setCurrentLanguage(AppLanguage::english);
    world.signInAndLoad(admin);
    const auto view = tab();
    TeamLogoView* logo = view->logoView();
    // Plain text under a .png name: the refusal has to come from reading the content, as the
    // extension looks right. The file is closed first so that the text is on disk before the
    // import reads it.
    QFile text(files.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    logo->handleImport({ text.fileName() });
    ASSERT_TRUE(waitUntil([&] { return !logo->isPreparing(); }));
    EXPECT_EQ(logo->errorLabel()->text(), QStringLiteral("画像ファイルを読み込めませんでした"));

    // One pixel over the limit of 8000 in width alone; the height of 4 keeps the file small.
    logo->handleImport({ writeImage(QSize(8001, 4), "PNG") });
    ASSERT_TRUE(waitUntil([&] { return !logo->isPreparing(); }));
    EXPECT_EQ(logo->errorLabel()->text(), QStringLiteral("画像のサイズが大きすぎます（8000×8000 ピクセルまで）"));

    // An empty choice only clears the text.
    logo->handleImport({});
    EXPECT_TRUE(logo->errorLabel()->isHidden());
    EXPECT_FALSE(stored()->logoURL.has_value());
    LocalizationService::shared().setCurrentLanguage(AppLanguage::japanese);
}

TEST_F(TeamLogoViewTest, TheServiceRefusesAMemberAndTheBoxSaysSo)
{
    world.signInAndLoad(member);
    const auto view = tab();
    TeamLogoView* logo = view->logoView();
    // A member sees no button for this, so the import is called directly to reach the service's
    // refusal. The tab is shown, so the label can be waited for with isVisible().
    logo->handleImport({ writeImage(QSize(64, 64), "JPEG") });
    ASSERT_TRUE(waitUntil([&] { return logo->errorLabel()->isVisible(); }));
    EXPECT_EQ(logo->errorLabel()->text(), QStringLiteral("管理者権限が必要です"));
}

TEST_F(TeamLogoViewTest, DeletingAfterConfirmation)
{
    world.signInAndLoad(primary);
    const auto view = tab();
    view->logoView()->handleImport({ writeImage(QSize(64, 64), "JPEG") });
    // hasLogo() asks whether the team has a logo, which is enough for the delete button;
    // showsLogo() would also wait for the picture to load.
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team && view->logoView()->hasLogo(); }));
    TeamLogoView* logo = view->logoView();
    QTest::mouseClick(logo->deleteButton(), Qt::LeftButton);
    ASSERT_NE(logo->deleteConfirmation(), nullptr);
    // Cancel changes nothing.
    logo->deleteConfirmation()->reject();
    EXPECT_TRUE(stored()->logoURL.has_value());
    // Calls the deletion itself, past the question. The store is polled first, then the tab, where
    // both the logo and the drawn picture must be gone.
    logo->deleteLogo();
    ASSERT_TRUE(waitUntil([&] { return !stored()->logoURL.has_value(); }));
    ASSERT_TRUE(waitUntil([&] {
        return view->screen() == TeamTabScreen::team && !view->logoView()->hasLogo() && !view->logoView()->showsLogo();
    }));
}

TEST_F(TeamLogoViewTest, AFailedDownloadShowsThePlaceholderAndLeavesTheButtons)
{
    world.signInAndLoad(primary);
    const auto view = tab();
    view->logoView()->handleImport({ writeImage(QSize(64, 64), "JPEG") });
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team && view->logoView()->showsLogo(); }));

    struct Case {
        const char* name;
        cloud::CloudError error;
    };
    const Case cases[] = {
        { "server unreachable",
            cloud::CloudError::storage(cloud::CloudError::unavailable, QStringLiteral("The service is unavailable.")) },
        { "access refused",
            cloud::CloudError::storage(cloud::CloudError::permissionDenied, QStringLiteral("Not authorized.")) },
        { "too large", cloud::CloudError::storage(cloud::CloudError::resourceExhausted, QStringLiteral("Too large.")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault and the log capture have to be in place before the box is made, because its
        // constructor already starts the download. The fault is for one call, so each case uses up
        // its own and leaves the last load below free to succeed.
        world.faults->failNext(cloud::CloudCall::download, 1, c.error);
        AppLogCapture log;
        TeamLogoView logo(
            *world.team.currentTeam(), *world.users.currentUserData(), world.team, world.services().logoSource);
        ASSERT_TRUE(waitUntil([&] { return !logo.isLoadingLogo(); }));
        EXPECT_FALSE(logo.showsLogo());
        EXPECT_EQ(log.countStartingWith(QStringLiteral("⚠️ チームロゴを読み込めません: ")), 1);
        // This box is never shown on its own, so isVisible() would be false; isVisibleTo() tells
        // whether the button would appear along with its box.
        EXPECT_TRUE(logo.deleteButton()->isVisibleTo(&logo));
    }
    // The next load succeeds again.
    TeamLogoView logo(
        *world.team.currentTeam(), *world.users.currentUserData(), world.team, world.services().logoSource);
    ASSERT_TRUE(waitUntil([&] { return logo.showsLogo(); }));
}

// With a Quibly server the address is the server's, and only the signed-in session may read it.
TEST_F(TeamLogoViewTest, AServersLogoIsReadWithTheSession)
{
    ServerTestSupport::TestServer server;
    const QUrl serverUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const auto client = CloudTestSupport::remoteClient(serverUrl);
    await(client->auth().createUser(QStringLiteral("logo@example.com"), QStringLiteral("secret1")));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    await(client->storage().upload(QStringLiteral("team_logos/T.jpg"), jpeg, QStringLiteral("image/jpeg")));
    const QUrl url = await(client->storage().downloadUrl(QStringLiteral("team_logos/T.jpg")));

    // Two backends take part: the team and the viewer come from the embedded one, and the picture
    // alone is read through the server's client.
    world.signInAndLoad(primary);
    const TeamLogoSource source(&client->storage());
    const auto viewOf = [&](const QUrl& address) {
        TeamData team = *world.team.currentTeam();
        team.logoURL = address.toString(QUrl::FullyEncoded);
        return std::make_unique<TeamLogoView>(team, *world.users.currentUserData(), world.team, source);
    };
    {
        const auto logo = viewOf(url);
        ASSERT_TRUE(waitUntil([&] { return logo->showsLogo(); }));
    }
    {
        // The same object named through another server is not followed.
        QUrl elsewhere = url;
        // The host is the one part that changes; port and path still match. The address is refused
        // while the box is being built, so the checks need no wait.
        elsewhere.setHost(QStringLiteral("example.com"));
        AppLogCapture log;
        const auto logo = viewOf(elsewhere);
        EXPECT_FALSE(logo->isLoadingLogo());
        EXPECT_FALSE(logo->showsLogo());
        EXPECT_EQ(log.countStartingWith(QStringLiteral("⚠️ チームロゴのアドレスを拒否: ")), 1);
    }
    // Ends the client's session and leaves the world's viewer signed in. The address that loaded
    // above now starts a download, which fails.
    client->auth().signOut();
    AppLogCapture log;
    const auto logo = viewOf(url);
    ASSERT_TRUE(waitUntil([&] { return !logo->isLoadingLogo(); }));
    EXPECT_FALSE(logo->showsLogo());
    EXPECT_EQ(log.countStartingWith(QStringLiteral("⚠️ チームロゴを読み込めません: ")), 1);
}

TEST_F(TeamLogoViewTest, AnAddressOutsideTheFileStoreShowsThePlaceholder)
{
    world.signInAndLoad(primary);
    // A real JPEG is written, so its refusal can only be due to the address and not to a file that
    // cannot be read.
    QFile outside(files.filePath(QStringLiteral("elsewhere.jpg")));
    ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(outside.fileName(), "JPEG"));
    for (const QString& address :
        { QUrl::fromLocalFile(outside.fileName()).toString(), QStringLiteral("https://example.com/logo.jpg") }) {
        SCOPED_TRACE(address.toStdString());
        TeamData team = *world.team.currentTeam();
        team.logoURL = address;
        AppLogCapture log;
        TeamLogoView logo(team, *world.users.currentUserData(), world.team, world.services().logoSource);
        EXPECT_FALSE(logo.showsLogo());
        EXPECT_FALSE(logo.isLoadingLogo());
        EXPECT_EQ(log.countStartingWith(QStringLiteral("⚠️ チームロゴのアドレスを拒否: ")), 1);
        // An administrator may still replace or remove it.
        EXPECT_TRUE(logo.deleteButton()->isVisibleTo(&logo));
    }
}

} // namespace

// Losing and regaining administrator rights changes only the boxes that come and go with them:
// the rename editor stays open behind the role and comes back with what was typed.
TEST_F(TeamSettingsViewTest, LosingAndRegainingAdminRightsKeepsTheOtherBoxes)
{
    world.signInAndLoad(admin);
    const auto view = tab();
    TeamInfoView* info = view->infoView();
    TeamMembersView* members = view->membersView();
    info->startEditing();
    info->nameField()->setText(QStringLiteral("Half typed"));
    ASSERT_NE(view->customPromptView(), nullptr);

    // Writes the list past the service and waits until the service publishes it. The comparison is
    // by order as well, so the ids must come back as they were given. A failed wait ends this
    // function alone, not the test.
    const auto setAdmins = [&](const QStringList& admins) {
        cloud::ValueList ids;
        for (const QString& uid : admins)
            ids.append(cloud::Value(uid));
        await(world.db().updateDocument(
            TeamTest::Collection::teams, teamId, { { TeamData::Key::adminIds, cloud::Value(ids) } }));
        ASSERT_TRUE(waitUntil([&] { return world.team.currentTeam()->adminIds == admins; }));
    };
    setAdmins({ primary.uid });
    EXPECT_EQ(view->infoView(), info);
    EXPECT_EQ(view->membersView(), members);
    // The editor is put away with the role, but the widget and its field live on, which is how the
    // text survives until the rights return.
    EXPECT_FALSE(info->showsEditor());
    EXPECT_EQ(view->customPromptView(), nullptr);
    EXPECT_EQ(view->inviteView(), nullptr);

    setAdmins({ primary.uid, admin.uid });
    EXPECT_EQ(view->infoView(), info);
    EXPECT_TRUE(info->showsEditor());
    EXPECT_EQ(info->nameField()->text(), QStringLiteral("Half typed"));
    ASSERT_NE(view->customPromptView(), nullptr);
    // The boxes are back in their places: after the members, before leaving.
    auto* layout = view->infoView()->parentWidget()->layout();
    // Neighbouring positions show that the boxes were inserted where they belong and not added at
    // the end of the layout.
    EXPECT_EQ(layout->indexOf(view->inviteView()), layout->indexOf(view->membersView()) + 1);
    EXPECT_EQ(layout->indexOf(view->customPromptView()), layout->indexOf(view->leaveView()) - 1);
}

// A team created from the keyboard leaves the focus in the team tab: the form is gone with the
// operation, so the focus goes to the start of the new team's boxes instead of leaving the tab.
TEST_F(TeamSettingsViewTest, CreatingATeamFromTheKeyboardKeepsTheFocusInTheTab)
{
    world.signInAndLoad(loner);
    const auto view = tab();
    // Without an active window QApplication::focusWidget() is null, so the key presses and the
    // focus check below have to wait for the activation.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    CreateTeamView* form = view->createTeamView();
    form->nameField()->setFocus();
    QTest::keyClicks(form->nameField(), QStringLiteral("Keyboard Team"));
    form->createButton()->setFocus();
    QTest::keyClick(form->createButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view->screen() == TeamTabScreen::team; }));
    QWidget* stack = view->currentScreenWidget();
    // The focus may settle after the screen has switched, so it is polled. The null check comes
    // first because there may be no focus widget in between.
    ASSERT_TRUE(waitUntil([&] {
        return QApplication::focusWidget() && stack->isAncestorOf(QApplication::focusWidget());
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
}
