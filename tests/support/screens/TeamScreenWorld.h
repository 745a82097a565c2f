#pragma once

// The team services on a private in-memory backend with a real user service in front of them,
// wired as the app wires them: the user service publishes the signed-in user's record and
// tells the team service of every snapshot, and both team and invitation services read the
// record from it.

#include "support/services/TeamTestSupport.h"

#include "cloud/local/LocalBackend.h"
#include "screens/team/TeamScreenServices.h"
#include "services/UserService.h"

namespace TeamScreenTest {

using TeamTest::Account;
using TestUtils::await;

class World : public TeamTest::World {
public:
    World()
    {
        const auto provider = [this] { return users.currentUserData(); };
        team.setUserDataProvider(provider);
        invitations.setUserDataProvider(provider);
        users.setUserDataObserver(&team);
    }
    ~World() { users.setUserDataObserver(nullptr); }

    // Signs the account in and waits until its record (and, for a team member, the team with
    // all member documents) is published.
    void signInAndLoad(const Account& account)
    {
        signIn(account);
        await(users.handleAuthStateChange(inner->auth().currentUser()));
        ASSERT_TRUE(TestUtils::waitUntil([&] {
            const auto& data = users.currentUserData();
            if (!data || data->uid != account.uid)
                return false;
            if (!data->teamId)
                return true;
            return team.currentTeam() && team.teamMembers().size() == team.currentTeam()->memberIds.size();
        }));
    }

    void signOutAndUnload()
    {
        signOut();
        await(users.handleAuthStateChange(std::nullopt));
    }

    TeamScreenServices services()
    {
        TeamScreenServices result;
        result.team = &team;
        result.user = &users;
        result.invitations = &invitations;
        result.logoSource = TeamLogoSource(&cloud->storage());
        return result;
    }

    // A pending invitation for `invitee` into `teamId`, stored directly (the inviter, an
    // administrator of the team, must be signed in).
    QString storeInvitation(
        const Account& invitee, const QString& teamId, const Account& inviter, TeamRole role = TeamRole::member)
    {
        const InvitationData invitation = InvitationData::create(
            newRecordId(), invitee.email, teamId, inviter.uid, role, QDateTime::currentDateTime());
        await(db().setDocument(TeamTest::Collection::invitations, invitation.invitationId, invitation.encode()));
        return invitation.invitationId;
    }

    UserService users { *cloud };
};

} // namespace TeamScreenTest
