#pragma once

#include "services/InvitationService.h"
#include "services/StripeService.h"
#include "services/TeamService.h"
#include "services/UserService.h"
#include "support/cloud/CloudTestSupport.h"

#include <gtest/gtest.h>

// One desktop's app against a Quibly server: its own client (own session, like its own
// profile) and its own user, team and invitation services wired as the app wires them.
class RemoteApp final {
public:
    RemoteApp(const QUrl& serverUrl, const QString& email)
        : cloud(CloudTestSupport::remoteClient(serverUrl))
        , users(*cloud)
        , invitations(*cloud)
        , stripe(cloud->functions())
        , team(*cloud, invitations, stripe)
        , m_email(email)
    {
        const auto provider = [this] { return users.currentUserData(); };
        team.setUserDataProvider(provider);
        invitations.setUserDataProvider(provider);
        users.setUserDataObserver(&team);
    }
    ~RemoteApp() { users.setUserDataObserver(nullptr); }

    // Signs up and waits until the user service has published the new account's record.
    void signUp()
    {
        const cloud::AuthUser user = TestUtils::await(cloud->auth().createUser(m_email, QStringLiteral("secret1")));
        TestUtils::await(users.handleAuthStateChange(user));
        ASSERT_TRUE(
            TestUtils::waitUntil([&] { return users.currentUserData() && users.currentUserData()->uid == user.uid; }));
    }

    QString uid() const { return users.currentUserData()->uid; }
    const QString& email() const { return m_email; }
    // The team's total as this app last loaded it; -1 outside a team.
    qint64 teamUsage() const { return team.currentTeam() ? team.currentTeam()->totalUsageCount : -1; }

    std::shared_ptr<cloud::CloudServices> cloud;
    UserService users;
    InvitationService invitations;
    StripeService stripe;
    TeamService team;

private:
    QString m_email;
};
