// What the team operations write, and the failure pattern when a hosted call fails.

#include "support/services/TeamTestSupport.h"

#include <QUrl>

using namespace TeamTest;

namespace {

// Signs in the future administrator but stores no team, because the creation tests must begin
// without one. The other tests call watchTeam first.
class TeamOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        admin = world.signUp(QStringLiteral("admin@example.com"));
        second = world.signUp(QStringLiteral("second@example.com"));
        member = world.signUp(QStringLiteral("member@example.com"));
        world.signIn(admin);
    }

    // The operations are refused with noTeam until the service has a current team, so storing one
    // is not enough and it must be watched as well. The test has to sign in the intended caller
    // beforehand.
    void watchTeam(const QList<Account>& admins, const QList<Account>& members)
    {
        teamId = world.storeTeam(admins, members);
        world.watch(teamId);
    }

    // Waits for the listener to deliver a team that satisfies `done`.
    bool delivered(const std::function<bool(const TeamData&)>& done)
    {
        // The && keeps the predicate from running while no team is present, so `done` may use its
        // argument freely.
        return TestUtils::waitUntil([&] { return world.team.currentTeam() && done(*world.team.currentTeam()); });
    }

    World world;
    Account admin;
    Account second;
    Account member;
    QString teamId;
};

} // namespace

TEST_F(TeamOperations, CreateTeamStoresTeamAndCreatorAndStartsWatching)
{
    AppLogCapture log;
    // The stored name loses the spaces and the tab around it, giving "Sales", while the log line
    // below keeps the text as it was entered.
    await(world.team.createTeam(QStringLiteral("  Sales\t")));
    EXPECT_FALSE(world.team.isLoading());
    const std::optional<UserData> creator = world.user(admin.uid);
    ASSERT_TRUE(creator->teamId);
    EXPECT_EQ(creator->teamRole, TeamRole::admin);
    const std::optional<TeamData> team = world.storedTeam(*creator->teamId);
    ASSERT_TRUE(team);
    EXPECT_EQ(team->name, QStringLiteral("Sales"));
    EXPECT_EQ(team->adminIds, QStringList { admin.uid });
    // The creator stands in both lists: administrators are members too, and the member list is the
    // full roll of the team.
    EXPECT_EQ(team->memberIds, QStringList { admin.uid });
    EXPECT_EQ(team->totalUsageCount, 0);
    EXPECT_FALSE(team->logoURL);
    EXPECT_EQ(team->teamId.size(), 36);
    // Ids are made in upper case, so they must be compared and used in paths exactly as stored.
    EXPECT_EQ(team->teamId, team->teamId.toUpper());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ チーム作成完了:   Sales\t")));
    EXPECT_TRUE(delivered([&](const TeamData& t) { return t.teamId == team->teamId; }));
}

TEST_F(TeamOperations, CreateTeamAcceptsALineBreakAsName)
{
    // Tabs and Unicode space separators count as blank, but a line feed belongs to neither, so it
    // is not trimmed away and the name does not count as empty.
    await(world.team.createTeam(QStringLiteral("\n")));
    EXPECT_EQ(world.storedTeam(*world.user(admin.uid)->teamId)->name, QStringLiteral("\n"));
}

TEST_F(TeamOperations, FailedCreateLeavesNothingHalfDoneAndReportsTheError)
{
    // The team and the creator's record are written in one commit. Failing that single call must
    // therefore leave both untouched, as the checks on the team list and the user record confirm.
    world.faults->failNext(cloud::CloudCall::commit, 1, unavailable());
    const std::optional<QuiblyError> error = failureOf(world.team.createTeam(QStringLiteral("Sales")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), cloud::CloudError::databaseDomain);
    EXPECT_EQ(error->code(), cloud::CloudError::unavailable);
    EXPECT_EQ(world.team.errorMessage(), QStringLiteral("チームの作成に失敗しました"));
    EXPECT_FALSE(world.team.isLoading());
    EXPECT_TRUE(world.all(Collection::teams).isEmpty());
    EXPECT_FALSE(world.user(admin.uid)->teamId);
    EXPECT_FALSE(world.team.isListening());

    // The next attempt starts with a clean message.
    await(world.team.createTeam(QStringLiteral("Sales")));
    // createTeam clears the sentence of an earlier failure when it starts; the last test of this
    // file shows that updateCustomPrompt does not.
    EXPECT_FALSE(world.team.errorMessage());
}

TEST_F(TeamOperations, CreateTeamWithMissingUserDocumentWritesNoTeam)
{
    // The creator's document must exist: the batch fails as a whole instead of leaving an orphan team.
    await(world.db().deleteDocument(Collection::users, admin.uid));
    EXPECT_TRUE(failureOf(world.team.createTeam(QStringLiteral("Sales"))));
    EXPECT_TRUE(world.all(Collection::teams).isEmpty());
}

TEST_F(TeamOperations, LeaveRemovesTheCallerAndStopsWatching)
{
    watchTeam({ admin, second }, { member });
    // Started here so that the last expectation shows leaveTeam ending the invitation listener as
    // well, not merely finding it idle.
    world.invitations.startListening(admin.email);
    await(world.team.leaveTeam());
    EXPECT_FALSE(world.user(admin.uid)->teamId);
    EXPECT_FALSE(world.user(admin.uid)->teamRole);
    // With a second administrator the lastAdmin guard lets the caller go. The caller is taken out
    // of both lists and the others keep their order.
    EXPECT_EQ(world.storedTeam(teamId)->adminIds, QStringList { second.uid });
    EXPECT_EQ(world.storedTeam(teamId)->memberIds, (QStringList { second.uid, member.uid }));
    EXPECT_FALSE(world.team.currentTeam());
    EXPECT_FALSE(world.team.isListening());
    EXPECT_FALSE(world.invitations.isListening());
}

TEST_F(TeamOperations, MemberCanAlwaysLeave)
{
    world.signIn(member);
    // The member signs in first, so the team is watched and left under that account. One
    // administrator stays behind, so lastAdmin does not apply.
    watchTeam({ admin }, { member });
    await(world.team.leaveTeam());
    EXPECT_EQ(world.storedTeam(teamId)->memberIds, QStringList { admin.uid });
}

TEST_F(TeamOperations, RemoveMemberClearsTheTargetAndTheListenerDeliversTheTeam)
{
    watchTeam({ admin }, { second, member });
    AppLogCapture log;
    await(world.team.removeMember(member.uid));
    EXPECT_FALSE(world.user(member.uid)->teamId);
    // The service's own copy of the team changes when the listener delivers the new document, so
    // the test waits for that instead of reading it at once.
    EXPECT_TRUE(delivered([&](const TeamData& t) { return !t.memberIds.contains(member.uid); }));
    EXPECT_TRUE(world.team.isListening());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ メンバー削除完了: ") + member.uid));
}

TEST_F(TeamOperations, PromoteAndDemoteChangeRoleAndAdminList)
{
    watchTeam({ admin }, { second, member });
    await(world.team.promoteToAdmin(second.uid));
    EXPECT_EQ(world.user(second.uid)->teamRole, TeamRole::admin);
    // The role is kept twice, in the user's record and in the team's adminIds. Waiting here lets
    // the service itself know of both administrators before the demotion, which is refused while
    // there is just one.
    ASSERT_TRUE(delivered([&](const TeamData& t) { return t.adminIds.size() == 2; }));

    // Promoting an administrator again keeps one entry.
    await(world.team.promoteToAdmin(second.uid));
    EXPECT_EQ(world.storedTeam(teamId)->adminIds, (QStringList { admin.uid, second.uid }));

    // With two administrators one may demote themselves.
    await(world.team.demoteToMember(admin.uid));
    EXPECT_EQ(world.user(admin.uid)->teamRole, TeamRole::member);
    EXPECT_EQ(world.storedTeam(teamId)->adminIds, QStringList { second.uid });
    // A demotion takes the user out of adminIds only; all three remain members.
    EXPECT_EQ(world.storedTeam(teamId)->memberIds.size(), 3);
}

TEST_F(TeamOperations, NameAndSharedPrompt)
{
    watchTeam({ admin }, { member });
    // The tab and the ideographic space at the ends are removed, and the space inside the name
    // stays.
    await(world.team.updateTeamName(QStringLiteral("\t New name\u3000")));
    EXPECT_EQ(world.storedTeam(teamId)->name, QStringLiteral("New name"));

    // Unlike a team name, a prompt is stored as it is: three spaces are neither trimmed nor
    // refused.
    await(world.team.updateCustomPrompt(QStringLiteral("   ")));
    EXPECT_EQ(world.storedTeam(teamId)->customPrompt, QStringLiteral("   "));
    // A null string removes the field instead of storing an empty text. The raw document is read
    // next so that the missing field itself can be checked.
    await(world.team.updateCustomPrompt(QString()));
    const cloud::DocumentSnapshot stored = await(world.db().getDocument(Collection::teams, teamId));
    EXPECT_FALSE(stored.field(TeamData::Key::customPrompt));
}

TEST_F(TeamOperations, LogoIsReplacedAtOnePathAndDeletedEvenWhenTheFileIsGone)
{
    watchTeam({ admin }, { member });
    // The bytes FF D8 FF are how a JPEG begins; the length is given so that exactly these three
    // are taken.
    const QByteArray jpeg("\xFF\xD8\xFF", 3);
    const QString first = await(world.team.uploadLogo(jpeg + "first"));
    const QString url = await(world.team.uploadLogo(jpeg + "second"));
    // The file path holds only the team id, so a second upload overwrites the first file and the
    // address stays the same.
    EXPECT_EQ(first, url);
    EXPECT_EQ(world.storedTeam(teamId)->logoURL, url);
    EXPECT_TRUE(url.endsWith(QStringLiteral("team_logos/") + teamId + QStringLiteral(".jpg")));
    // The storage used by these tests gives out file addresses, so the uploaded object can be read
    // straight from disk.
    QFile file(QUrl(url).toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), jpeg + "second");
    EXPECT_FALSE(world.team.isLoading());

    await(world.team.deleteLogo());
    EXPECT_FALSE(QFile::exists(QUrl(url).toLocalFile()));
    EXPECT_FALSE(world.storedTeam(teamId)->logoURL);

    // No object left: the address is still removed and the operation succeeds.
    cloud::FieldUpdates stale;
    stale.insert(TeamData::Key::logoURL, url);
    // Puts the old address back while its file is already gone, the state in which deleteLogo must
    // still succeed.
    await(world.db().updateDocument(Collection::teams, teamId, stale));
    await(world.team.deleteLogo());
    EXPECT_FALSE(world.storedTeam(teamId)->logoURL);
}

namespace {

// One row names the cloud call to break, the operation that reaches it and the sentence the user
// must then see.
struct FailureCase {
    const char* name;
    cloud::CloudCall failingCall;
    std::function<QCoro::Task<>(TeamService&, const QString& target)> operation;
    QString sentence;
    // Whether the operation switches the loading flag on while it runs; promoting, renaming and
    // changing the prompt do not.
    bool usesLoading;
};

// uploadLogo yields the file's address, while the table needs a task without a result, so this
// coroutine awaits it and drops the value.
QCoro::Task<> uploadBytes(TeamService& s)
{
    // Three marker bytes and the five characters " jpeg" make 8. The space also ends the last hex
    // escape.
    co_await s.uploadLogo(QByteArray("\xFF\xD8\xFF jpeg", 8));
}

} // namespace

TEST_F(TeamOperations, FailedHostedCallSetsTheSentenceAndPassesTheErrorOn)
{
    const QList<FailureCase> cases = {
        { "leave", cloud::CloudCall::commit, [](auto& s, auto&) { return s.leaveTeam(); },
            "チームからの退出に失敗しました", true },
        { "remove", cloud::CloudCall::commit, [](auto& s, auto& t) { return s.removeMember(t); },
            "メンバーの削除に失敗しました", true },
        { "promote", cloud::CloudCall::commit, [](auto& s, auto& t) { return s.promoteToAdmin(t); },
            "管理者への昇格に失敗しました", false },
        { "rename", cloud::CloudCall::updateDocument, [](auto& s, auto&) { return s.updateTeamName("x"); },
            "チーム名の更新に失敗しました", false },
        { "prompt", cloud::CloudCall::updateDocument, [](auto& s, auto&) { return s.updateCustomPrompt("x"); },
            "カスタムプロンプトの更新に失敗しました", false },
        { "upload", cloud::CloudCall::upload, [](auto& s, auto&) { return uploadBytes(s); },
            "ロゴのアップロードに失敗しました", true },
        { "upload url", cloud::CloudCall::downloadUrl, [](auto& s, auto&) { return uploadBytes(s); },
            "ロゴのアップロードに失敗しました", true },
        { "upload write", cloud::CloudCall::updateDocument, [](auto& s, auto&) { return uploadBytes(s); },
            "ロゴのアップロードに失敗しました", true },
        { "delete logo", cloud::CloudCall::updateDocument, [](auto& s, auto&) { return s.deleteLogo(); },
            "ロゴの削除に失敗しました", true },
    };
    // Two administrators are needed for the "leave" row: with one, the lastAdmin guard would
    // refuse before the commit that is meant to fail.
    watchTeam({ admin, second }, { member });
    // All rows share one team and one signed-in caller. This works because a failed call changes
    // no membership, which the member count at the end of each pass confirms.
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        bool loadingSeen = false;
        // The |= keeps the flag set after the later signal that loading has ended. The lambda
        // refers to a variable of this pass, so the connection is cut before the next one.
        const auto connection
            = QObject::connect(&world.team, &TeamService::isLoadingChanged, [&](bool on) { loadingSeen |= on; });
        // Only the next call of this kind fails. In the "upload url" and "upload write" rows the
        // upload itself goes through and a later step breaks, yet the sentence is the same.
        world.faults->failNext(failure.failingCall, 1, unavailable());
        const std::optional<QuiblyError> error = failureOf(failure.operation(world.team, member.uid));
        QObject::disconnect(connection);
        ASSERT_TRUE(error);
        // The injected error keeps its domain and code even when a file upload was the call that
        // failed, so callers receive the original error while errorMessage holds the sentence for
        // the user.
        EXPECT_EQ(error->domain(), cloud::CloudError::databaseDomain);
        EXPECT_EQ(error->code(), cloud::CloudError::unavailable);
        EXPECT_EQ(world.team.errorMessage(), failure.sentence);
        EXPECT_FALSE(world.team.isLoading());
        EXPECT_EQ(loadingSeen, failure.usesLoading);
        EXPECT_EQ(world.storedTeam(teamId)->memberIds.size(), 3);
    }

    // A later success does not clear the sentence.
    await(world.team.updateCustomPrompt(QStringLiteral("ok")));
    // This is the sentence set by the last row of the table. A successful updateCustomPrompt
    // leaves it standing, so an empty errorMessage cannot serve as the sign that an operation
    // succeeded.
    EXPECT_EQ(world.team.errorMessage(), QStringLiteral("ロゴの削除に失敗しました"));
}
