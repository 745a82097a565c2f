// The listener chain: user snapshots drive the team listener, team snapshots drive the member
// loading, and every user snapshot restarts the invitation listener.

#include "support/services/TeamTestSupport.h"

using namespace TeamTest;

namespace {

// Signs up two accounts and stores a team of both, but leaves the service idle. Each test starts
// the chain itself, through a user record or by calling startListening directly.
class TeamListener : public ::testing::Test {
protected:
    void SetUp() override
    {
        admin = world.signUp(QStringLiteral("admin@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        world.signIn(admin);
        teamId = world.storeTeam({ admin }, { member });
    }

    // Waits for the team and for an exact number of loaded members. The team is published before
    // its member records have been read, so waiting for the team alone would let a test look at
    // the map too early.
    bool published(int members)
    {
        return TestUtils::waitUntil(
            [&] { return world.team.currentTeam() && world.team.teamMembers().size() == members; });
    }

    World world;
    Account admin;
    Account member;
    QString teamId;
};

} // namespace

TEST_F(TeamListener, SnapshotWithTeamIdPublishesTeamAndMembersAndStartsInvitationListener)
{
    // The test hands over the user record itself, so it decides when the service hears of a
    // change.
    world.team.onUserDataChanged(*world.user(admin.uid));
    ASSERT_TRUE(published(2));
    EXPECT_EQ(world.team.currentTeam()->teamId, teamId);
    EXPECT_EQ(world.team.teamMembers().value(member.uid).email, member.email);
    EXPECT_EQ(world.team.teamMembers().value(admin.uid).uid, admin.uid);
    EXPECT_TRUE(world.team.isListening());
    EXPECT_TRUE(world.invitations.isListening());
}

TEST_F(TeamListener, SnapshotWithoutTeamIdClearsValuesAndEndsTheTeamListener)
{
    world.team.onUserDataChanged(*world.user(admin.uid));
    ASSERT_TRUE(published(2));
    // Stopped by hand so that the last expectation can come true only if the next user record
    // starts the invitation listener again.
    world.invitations.stopListening();

    UserData withoutTeam = *world.user(admin.uid);
    withoutTeam.teamId.reset();
    // There is no wait after this call: the values are cleared and the team listener is ended
    // before it returns.
    world.team.onUserDataChanged(withoutTeam);
    EXPECT_FALSE(world.team.currentTeam());
    EXPECT_TRUE(world.team.teamMembers().isEmpty());
    EXPECT_FALSE(world.team.isListening());
    EXPECT_TRUE(world.invitations.isListening());
}

TEST_F(TeamListener, SameTeamAgainReplacesTheRegistrationAndPublishesAgain)
{
    world.team.onUserDataChanged(*world.user(admin.uid));
    ASSERT_TRUE(published(2));
    const int listenersBefore = world.faults->callCount(cloud::CloudCall::addDocumentListener);
    int teamPublications = 0;
    // Counts from here on, after the first load has been published, so that exactly one
    // publication belongs to the second registration.
    QObject::connect(&world.team, &TeamService::teamMembersChanged, [&] { ++teamPublications; });

    // A changed member document shows only when the new registration reloads the members.
    cloud::FieldUpdates rename;
    rename.insert(UserData::Key::customPrompt, QStringLiteral("changed"));
    await(world.db().updateDocument(Collection::users, member.uid, rename));
    world.team.onUserDataChanged(*world.user(admin.uid));
    // The rise by one is the team listener's new registration. The same user record also restarts
    // the invitation listener, which does not add to this counter.
    EXPECT_EQ(world.faults->callCount(cloud::CloudCall::addDocumentListener), listenersBefore + 1);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return teamPublications == 1; }));
    EXPECT_EQ(world.team.teamMembers().value(member.uid).customPrompt, QStringLiteral("changed"));
}

TEST_F(TeamListener, DeletedTeamDocumentClearsTheTeamAndKeepsTheMembers)
{
    world.team.startListening(teamId);
    ASSERT_TRUE(published(2));
    await(world.db().deleteDocument(Collection::teams, teamId));
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !world.team.currentTeam(); }));
    // The member map is not emptied along with the team, so code that reads it must not take a
    // filled map as proof that a team is present.
    EXPECT_EQ(world.team.teamMembers().size(), 2);
}

TEST_F(TeamListener, MissingMemberIsLeftOutSilently)
{
    TeamData team = *world.storedTeam(teamId);
    const QString ghost = QStringLiteral("no-such-user");
    // The unknown id stands first, so the two real members load only if a missing record does not
    // end the loop.
    team.memberIds = { ghost, admin.uid, member.uid };
    await(world.db().setDocument(Collection::teams, teamId, team.encode()));

    AppLogCapture log;
    world.team.startListening(teamId);
    // Three ids with one missing record leave two entries.
    ASSERT_TRUE(published(2));
    EXPECT_FALSE(world.team.teamMembers().contains(ghost));
    EXPECT_EQ(log.countStartingWith(QStringLiteral("❌")), 0);
}

TEST_F(TeamListener, FailedMemberReadIsLoggedAndTheOthersStillLoad)
{
    AppLogCapture log;
    // The first read of the list, the admin's document, fails.
    world.faults->failNext(cloud::CloudCall::getDocument, 1, unavailable());
    world.team.startListening(teamId);
    // Two ids with one failed read leave one entry. In contrast to a record that does not exist, a
    // read that fails is logged.
    ASSERT_TRUE(published(1));
    EXPECT_TRUE(world.team.teamMembers().contains(member.uid));
    EXPECT_FALSE(world.team.teamMembers().contains(admin.uid));
    EXPECT_EQ(log.countStartingWith(QStringLiteral("❌ メンバー情報取得エラー: ")), 1);
}

TEST_F(TeamListener, EmptyMemberListPublishesAnEmptyMap)
{
    TeamData team = *world.storedTeam(teamId);
    team.memberIds.clear();
    await(world.db().setDocument(Collection::teams, teamId, team.encode()));
    // A team nobody belongs to is readable only past the access rules.
    const std::shared_ptr<cloud::CloudServices>& inner = world.inner;
    // These pointers use the aliasing constructor of shared_ptr: each points at one service but
    // shares ownership of inner. None of them deletes its service on its own, and inner lives at
    // least as long as they do.
    cloud::CloudServices trustedCloud(std::shared_ptr<cloud::Authentication>(inner, &inner->auth()),
        std::shared_ptr<cloud::Database>(inner, &world.db()),
        std::shared_ptr<cloud::FileStorage>(inner, &inner->storage()),
        std::shared_ptr<cloud::Functions>(inner, &inner->functions()));
    // A separate service on this second set of cloud handles. It is declared after trustedCloud
    // and so destroyed before it, which keeps the handles valid for the service's whole life.
    TeamService service(trustedCloud, world.invitations, world.stripe);
    service.startListening(teamId);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return service.currentTeam().has_value(); }));
    EXPECT_TRUE(service.teamMembers().isEmpty());
}

TEST_F(TeamListener, UndecodableTeamAndListenerErrorAreLoggedAndChangeNothing)
{
    world.team.startListening(teamId);
    ASSERT_TRUE(published(2));
    const TeamData before = *world.team.currentTeam();

    AppLogCapture log;
    cloud::FieldUpdates broken;
    // A team cannot be decoded without its name, so removing the field produces a snapshot that
    // arrives but cannot be read.
    broken.insert(TeamData::Key::name, cloud::FieldValue::deleteField());
    await(world.db().updateDocument(Collection::teams, teamId, broken));
    ASSERT_TRUE(TestUtils::waitUntil(
        [&] { return log.countStartingWith(QStringLiteral("❌ チームデータのデコードエラー: ")) == 1; }));
    EXPECT_EQ(world.team.currentTeam(), before);

    world.faults->failNext(cloud::CloudCall::addDocumentListener, 1, unavailable());
    // Starting again for the same team replaces the registration, and the new one reports the
    // injected error. The team and members already published have to outlast that failure.
    world.team.startListening(teamId);
    ASSERT_TRUE(
        TestUtils::waitUntil([&] { return log.countStartingWith(QStringLiteral("❌ チーム監視エラー: ")) == 1; }));
    EXPECT_EQ(world.team.currentTeam(), before);
    EXPECT_EQ(world.team.teamMembers().size(), 2);
}

TEST_F(TeamListener, StopListeningEndsWatchingAndDropsALateMemberLoad)
{
    world.team.onUserDataChanged(*world.user(admin.uid));
    ASSERT_TRUE(published(2));

    // A member load still running when the user signs out must not publish afterwards.
    world.faults->setDelay(cloud::CloudCall::getDocument, std::chrono::milliseconds(150));
    // The field itself does not matter: any write to the team document brings a new snapshot, and
    // that starts a member load, now slowed by the delay.
    cloud::FieldUpdates touch;
    touch.insert(TeamData::Key::customPrompt, QStringLiteral("touch"));
    await(world.db().updateDocument(Collection::teams, teamId, touch));
    // The team with its new prompt is published before the delayed reads are done, so the stop
    // below falls in the middle of a member load.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return world.team.currentTeam()->customPrompt.has_value(); }));
    world.team.stopListening();
    EXPECT_FALSE(world.team.isListening());
    EXPECT_FALSE(world.invitations.isListening());
    EXPECT_FALSE(world.team.currentTeam());
    EXPECT_TRUE(world.team.teamMembers().isEmpty());

    // The condition is never true, so this simply lets 500 ms pass while events are handled. Even
    // two delayed reads in a row take about 300 ms, so a late result would have arrived by then.
    TestUtils::waitUntil([] { return false; }, 500);
    EXPECT_TRUE(world.team.teamMembers().isEmpty());
    EXPECT_FALSE(world.team.currentTeam());
}

TEST_F(TeamListener, TeamIdThatIsNoUuidIsNeverWatched)
{
    world.team.startListening(teamId);
    ASSERT_TRUE(published(2));
    const int registrations = world.faults->callCount(cloud::CloudCall::addDocumentListener);

    AppLogCapture log;
    UserData pointingNowhere = *world.user(admin.uid);
    // The id becomes part of a document path, and this one would lead out of its place there.
    pointingNowhere.teamId = QStringLiteral("../teams/x");
    world.team.onUserDataChanged(pointingNowhere);
    // The bad id also ends the watch on the earlier team, so the service does not go on showing a
    // team that the user record no longer names.
    EXPECT_FALSE(world.team.isListening());
    EXPECT_FALSE(world.team.currentTeam());
    EXPECT_TRUE(world.team.teamMembers().isEmpty());
    // An unchanged count shows that the id was refused before a listener was registered, not by an
    // error from the backend.
    EXPECT_EQ(world.faults->callCount(cloud::CloudCall::addDocumentListener), registrations);
    EXPECT_EQ(log.countStartingWith(QStringLiteral("❌ チーム監視エラー: ")), 1);
}

// Two members on one backend, each with their own team service: the administrator removes
// the member, then keeps changing the team. The removed member's service must never publish
// the team again, neither before its own record tells it (the team document may change first)
// nor after.
TEST_F(TeamListener, ARemovedMemberNeverSeesTheTeamAgain)
{
    std::optional<UserData> memberRecord = world.user(member.uid);
    TeamService memberTeam(*world.cloud, world.invitations, world.stripe);
    // The provider reads the local variable by reference, so the test can change what the service
    // finds in its record without sending it a user snapshot.
    memberTeam.setUserDataProvider([&memberRecord] { return memberRecord; });
    memberTeam.onUserDataChanged(*memberRecord);
    ASSERT_TRUE(TestUtils::waitUntil([&] { return memberTeam.currentTeam() && memberTeam.teamMembers().size() == 2; }));
    // removeMember is refused with noTeam unless the administrator's service has a current team,
    // so that service must be watching first.
    world.watch(teamId);

    await(world.team.removeMember(member.uid));
    // The member's record already says so; its snapshot has not reached the service yet.
    memberRecord = world.user(member.uid);
    // From here the provider reports no team, while onUserDataChanged has not been called yet. The
    // first prompt change falls into this gap.
    ASSERT_FALSE(memberRecord->teamId);
    int publications = 0;
    // Clearing the team emits the same signal, so only emissions that find a team present are
    // counted.
    QObject::connect(&memberTeam, &TeamService::currentTeamChanged, &memberTeam, [&] {
        if (memberTeam.currentTeam())
            ++publications;
    });
    // ASSERT_TRUE returns from this lambda and not from the test, which is why the lambda must
    // return void.
    const auto changePrompt = [&](const QString& prompt) {
        await(world.team.updateCustomPrompt(prompt));
        ASSERT_TRUE(TestUtils::waitUntil([&] { return world.team.currentTeam()->customPrompt == prompt; }));
        TestUtils::waitUntil([] { return false; }, 100); // every listener has had its turn
    };
    changePrompt(QStringLiteral("before the record arrives"));
    EXPECT_FALSE(memberTeam.currentTeam());
    EXPECT_TRUE(memberTeam.teamMembers().isEmpty());

    // The late user record ends the listener for good; the second prompt change then shows that
    // nothing reaches the service any more.
    memberTeam.onUserDataChanged(*memberRecord);
    EXPECT_FALSE(memberTeam.isListening());
    changePrompt(QStringLiteral("shared prompt for the team only"));
    EXPECT_FALSE(memberTeam.currentTeam());
    // Covers both prompt changes, so a team that was published for a moment and cleared again
    // would be noticed too.
    EXPECT_EQ(publications, 0);
}
