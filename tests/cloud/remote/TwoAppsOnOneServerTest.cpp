// Two apps, each with its own client and its own user, team and invitation services wired as
// the app wires them, on one quibly-server that judges with the app's access rules: one creates
// a team and invites, the other accepts, and each sees the other's changes through its
// listeners.
#include "support/cloud/CloudTestSupport.h"
#include "support/services/RemoteApp.h"

#include "services/InvitationError.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using TestUtils::await;
using TestUtils::waitUntil;

TEST(TwoAppsOnOneServerTest, createInviteAcceptAndSeeEachOthersChanges)
{
    ServerTestSupport::TestServer server(ServerTestSupport::roomyLimits(),
        ServerTestSupport::TestServer::Database::fresh, cloud::local::AccessRules::Mode::app);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    RemoteApp owner(url, QStringLiteral("owner@example.com"));
    RemoteApp colleague(url, QStringLiteral("colleague@example.com"));
    owner.signUp();
    colleague.signUp();

    await(owner.team.createTeam(QStringLiteral("Shared Team")));
    ASSERT_TRUE(waitUntil([&] { return owner.team.currentTeam().has_value(); }));
    const QString teamId = owner.team.currentTeam()->teamId;
    EXPECT_TRUE(owner.team.currentTeam()->isAdmin(owner.uid()));

    // The invitation reaches the colleague's listener; accepting it joins the team.
    await(owner.team.inviteMember(colleague.email(), TeamRole::member));
    ASSERT_TRUE(waitUntil([&] { return colleague.invitations.pendingInvitations().size() == 1; }));
    const InvitationData invitation = colleague.invitations.pendingInvitations().first();
    EXPECT_EQ(invitation.teamId, teamId);
    await(colleague.invitations.acceptInvitation(invitation));
    ASSERT_TRUE(waitUntil([&] {
        return colleague.team.currentTeam() && colleague.team.currentTeam()->teamId == teamId
            && colleague.team.teamMembers().size() == 2;
    }));
    EXPECT_TRUE(colleague.invitations.pendingInvitations().isEmpty());
    // The owner's app hears the new member.
    ASSERT_TRUE(waitUntil([&] { return owner.team.teamMembers().contains(colleague.uid()); }));
    EXPECT_EQ(colleague.users.currentUserData()->teamId, teamId);

    // The administrator's shared prompt reaches the member.
    await(owner.team.updateCustomPrompt(QStringLiteral("Answer politely.")));
    ASSERT_TRUE(waitUntil([&] {
        return colleague.team.currentTeam()->customPrompt == std::optional<QString>(QStringLiteral("Answer politely."));
    }));

    // Each side counts a reply; both see both counts.
    const qint64 before = owner.teamUsage();
    ASSERT_TRUE(await(colleague.users.incrementUsage()));
    ASSERT_TRUE(waitUntil([&] { return owner.teamUsage() == before + 1; }));
    ASSERT_TRUE(await(owner.users.incrementUsage()));
    ASSERT_TRUE(waitUntil([&] { return colleague.teamUsage() == before + 2; }));

    // The administrator's logo: the member's app follows the address it hears to the bytes;
    // an account outside the team is refused them.
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPEG"));
    await(owner.team.uploadLogo(jpeg));
    ASSERT_TRUE(waitUntil([&] { return colleague.team.currentTeam()->logoURL.has_value(); }));
    const std::optional<QString> logoPath
        = colleague.cloud->storage().pathForUrl(*colleague.team.currentTeam()->logoURL);
    ASSERT_TRUE(logoPath.has_value());
    EXPECT_EQ(await(colleague.cloud->storage().download(*logoPath, 1024 * 1024)), jpeg);
    RemoteApp outsider(url, QStringLiteral("outsider@example.com"));
    outsider.signUp();
    EXPECT_EQ(CloudTestSupport::codeOf(outsider.cloud->storage().download(*logoPath, 1024 * 1024)),
        cloud::CloudError::permissionDenied);

    // The server, not only the member's app, refuses a plain member's rename; the administrator
    // may rename, and the member sees it.
    EXPECT_EQ(CloudTestSupport::codeOf(colleague.cloud->db().updateDocument(
                  QStringLiteral("teams"), teamId, { { TeamData::Key::name, QStringLiteral("Taken Over") } })),
        cloud::CloudError::permissionDenied);
    await(owner.team.updateTeamName(QStringLiteral("Renamed Team")));
    ASSERT_TRUE(waitUntil([&] { return colleague.team.teamName() == QStringLiteral("Renamed Team"); }));
}

// The administrator types the colleague's address otherwise than the account spells it: one
// mailbox, so the colleague's app sees the invitation, accepts it, and is a member under
// either spelling from then on.
TEST(TwoAppsOnOneServerTest, anInvitationReachesTheAccountHoweverItsAddressIsSpelled)
{
    ServerTestSupport::TestServer server(ServerTestSupport::roomyLimits(),
        ServerTestSupport::TestServer::Database::fresh, cloud::local::AccessRules::Mode::app);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    RemoteApp owner(url, QStringLiteral("owner@example.com"));
    RemoteApp colleague(url, QStringLiteral("Mixed@Example.com"));
    owner.signUp();
    colleague.signUp();
    await(owner.team.createTeam(QStringLiteral("Shared Team")));
    ASSERT_TRUE(waitUntil([&] { return owner.team.currentTeam().has_value(); }));
    const QString teamId = owner.team.currentTeam()->teamId;

    await(owner.team.inviteMember(QStringLiteral("mixed@example.com"), TeamRole::member));
    ASSERT_TRUE(waitUntil([&] { return colleague.invitations.pendingInvitations().size() == 1; }));
    const InvitationData invitation = colleague.invitations.pendingInvitations().first();
    EXPECT_EQ(invitation.email, QStringLiteral("mixed@example.com"));
    await(colleague.invitations.acceptInvitation(invitation));
    ASSERT_TRUE(waitUntil([&] {
        return colleague.team.currentTeam() && colleague.team.currentTeam()->teamId == teamId
            && colleague.invitations.pendingInvitations().isEmpty();
    }));
    ASSERT_TRUE(waitUntil([&] { return owner.team.teamMembers().contains(colleague.uid()); }));
    try {
        await(owner.team.inviteMember(QStringLiteral("MIXED@example.com"), TeamRole::member));
        ADD_FAILURE() << "invited a member again";
    } catch (const InvitationError& error) {
        EXPECT_EQ(error.value(), InvitationError::Case::alreadyMember);
    }
}

} // namespace
