// Two colleagues, each with their own app (own client, own user, team and invitation services
// wired as the app wires them), on one quibly-server that judges with the app's access rules:
// a reply counted on one desktop shows in the other's team usage statistics, which are built
// from the members' own monthly counts. Runs on the test launcher's PostgreSQL when there is
// one (the registration in tests/CMakeLists.txt), else on an in-memory store.
#include "support/services/RemoteApp.h"

#include <gtest/gtest.h>

namespace {

using TestUtils::await;
using TestUtils::waitUntil;

// What an app's statistics show for a member: the member's own count as loaded there.
qint64 shownUsage(const RemoteApp& app, const QString& memberUid)
{
    const auto member = app.team.teamMembers().constFind(memberUid);
    return member == app.team.teamMembers().constEnd() ? -1 : member->usageCount;
}

TEST(TeamUsageAcrossAppsTest, AReplyOnOneDesktopShowsInTheOthersStatistics)
{
    ServerTestSupport::TestServer server(ServerTestSupport::roomyLimits(),
        ServerTestSupport::TestServer::Database::fresh, cloud::local::AccessRules::Mode::app);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    RemoteApp owner(url, QStringLiteral("owner@example.com"));
    RemoteApp colleague(url, QStringLiteral("colleague@example.com"));
    owner.signUp();
    colleague.signUp();

    await(owner.team.createTeam(QStringLiteral("Sales")));
    ASSERT_TRUE(waitUntil([&] { return owner.team.currentTeam().has_value(); }));
    await(owner.team.inviteMember(colleague.email(), TeamRole::member));
    ASSERT_TRUE(waitUntil([&] { return colleague.invitations.pendingInvitations().size() == 1; }));
    await(colleague.invitations.acceptInvitation(colleague.invitations.pendingInvitations().first()));
    ASSERT_TRUE(
        waitUntil([&] { return owner.team.teamMembers().size() == 2 && colleague.team.teamMembers().size() == 2; }));
    ASSERT_EQ(shownUsage(owner, colleague.uid()), 0);
    const qint64 teamBefore = owner.teamUsage();

    // The colleague's reply: the owner's statistics move, and the team's own counter still
    // advances by exactly one.
    ASSERT_TRUE(await(colleague.users.incrementUsage()));
    ASSERT_TRUE(waitUntil([&] { return shownUsage(owner, colleague.uid()) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return owner.teamUsage() == teamBefore + 1; }));

    // And the other way round, twice: the count adds up within the month.
    ASSERT_TRUE(await(owner.users.incrementUsage()));
    ASSERT_TRUE(await(owner.users.incrementUsage()));
    ASSERT_TRUE(waitUntil([&] { return shownUsage(colleague, owner.uid()) == 2; }));
    EXPECT_EQ(shownUsage(colleague, colleague.uid()), 1);
    EXPECT_TRUE(waitUntil([&] { return colleague.teamUsage() == teamBefore + 3; }));
}

} // namespace
