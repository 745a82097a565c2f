#pragma once

// A small world of the team services on a private in-memory backend, with a fault injector
// in front of it, and the helpers the team, invitation and dissolution tests share.

#include "cloud/CloudServices.h"
#include "cloud/TeamFunctions.h"
#include "cloud/local/LocalBackend.h"
#include "common/AppConstants.h"
#include "services/InvitationData.h"
#include "services/InvitationService.h"
#include "services/RecordId.h"
#include "services/StripeService.h"
#include "services/TeamData.h"
#include "services/TeamService.h"
#include "services/UserData.h"
#include "support/AppLogCapture.h"
#include "support/TestUtils.h"
#include "support/TrustedDatabase.h"
#include "support/fakes/FaultInjector.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <exception>
#include <functional>

namespace TeamTest {

namespace Collection = AppConstants::FirestoreCollection;
inline const QString password = QStringLiteral("secret-pass-1");

// The team tests run their tasks through the shared helper.
using TestUtils::await;

struct Account {
    QString uid;
    QString email;
};

class World {
public:
    World()
        : inner(cloud::CloudServices::createInMemory())
        , faults(std::make_shared<cloud::FaultInjector>())
        , cloud(cloud::FaultInjector::wrap(inner, faults))
        , trusted(*inner->localBackend())
        , invitations(*cloud)
        , stripe(cloud->functions())
        , team(*cloud, invitations, stripe)
    {
        cloud::local::registerTeamFunctions(*inner);
        const auto provider = [this] { return userData; };
        invitations.setUserDataProvider(provider);
        team.setUserDataProvider(provider);
    }

    ~World()
    {
        if (inner->auth().currentUser())
            inner->auth().signOut();
    }

    // Creates the account with its user document and leaves it signed in.
    Account signUp(const QString& email)
    {
        const cloud::AuthUser user = await(inner->auth().createUser(email, password));
        await(db().setDocument(
            Collection::users, user.uid, UserData(user.uid, email, QDateTime::currentDateTime()).encode()));
        return { user.uid, email };
    }

    void signIn(const Account& account)
    {
        if (inner->auth().currentUser())
            inner->auth().signOut();
        await(inner->auth().signIn(account.email, password));
    }

    void signOut()
    {
        if (inner->auth().currentUser())
            inner->auth().signOut();
    }

    // A team stored directly, with each account's user document pointing at it.
    QString storeTeam(const QList<Account>& admins, const QList<Account>& members, const QString& name = "Team A")
    {
        const QString teamId = newRecordId();
        const QDateTime now = QDateTime::currentDateTime();
        TeamData data = TeamData::create(teamId, name, admins.first().uid, now);
        data.adminIds.clear();
        data.memberIds.clear();
        for (const Account& admin : admins) {
            data.adminIds.append(admin.uid);
            data.memberIds.append(admin.uid);
            setMembership(admin, teamId, TeamRole::admin);
        }
        for (const Account& member : members) {
            data.memberIds.append(member.uid);
            setMembership(member, teamId, TeamRole::member);
        }
        await(db().setDocument(Collection::teams, teamId, data.encode()));
        return teamId;
    }

    void setMembership(const Account& account, const QString& teamId, TeamRole role)
    {
        cloud::FieldUpdates update;
        update.insert(UserData::Key::teamId, teamId);
        update.insert(UserData::Key::teamRole, toRaw(role));
        await(db().updateDocument(Collection::users, account.uid, update));
    }

    // Watches the team and waits until the team and all its member documents are published.
    void watch(const QString& teamId)
    {
        team.startListening(teamId);
        ASSERT_TRUE(TestUtils::waitUntil([&] {
            return team.currentTeam() && team.currentTeam()->teamId == teamId
                && team.teamMembers().size() == team.currentTeam()->memberIds.size();
        }));
    }

    std::optional<UserData> user(const QString& uid)
    {
        return UserData::decode(await(db().getDocument(Collection::users, uid)).data);
    }
    std::optional<TeamData> storedTeam(const QString& teamId)
    {
        const cloud::DocumentSnapshot snapshot = await(db().getDocument(Collection::teams, teamId));
        return snapshot.exists ? TeamData::decode(snapshot.data) : std::nullopt;
    }
    QList<cloud::DocumentSnapshot> all(const QString& collection)
    {
        return await(db().getDocuments(cloud::Query(collection))).documents;
    }

    // The backend's own view, past the access rules and the fault injector: test set-up and
    // checks, whoever is signed in.
    cloud::Database& db() { return trusted; }

    std::shared_ptr<cloud::CloudServices> inner;
    std::shared_ptr<cloud::FaultInjector> faults;
    std::shared_ptr<cloud::CloudServices> cloud;
    TrustedDatabase trusted;
    std::optional<UserData> userData;
    InvitationService invitations;
    StripeService stripe;
    TeamService team;
};

inline cloud::CloudError unavailable()
{
    return cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("The service is unavailable."));
}

// Runs the task and returns the error it ended with (nothing when it succeeded).
template <typename T> std::optional<QuiblyError> failureOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const QuiblyError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace TeamTest
