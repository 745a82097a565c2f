#pragma once

// One team on a backend, set up only through what its accounts are allowed to do, for the tests
// of the access rules. Every account uses its own client, as on its own machine.

#include "cloud/TeamFunctions.h"
#include "services/InvitationData.h"
#include "services/RecordId.h"
#include "services/TeamData.h"
#include "services/UserData.h"
#include "support/cloud/CloudTestSupport.h"

#include <map>

namespace RulesTest {

namespace Key {
using Team = TeamData::Key;
using User = UserData::Key;
using Invitation = InvitationData::Key;
} // namespace Key

inline const QString users = QStringLiteral("users");
inline const QString teams = QStringLiteral("teams");
inline const QString invitations = QStringLiteral("invitations");
inline const QString mail = QStringLiteral("mail");
inline const QString feedbacks = QStringLiteral("feedbacks");

// A fresh, empty store that hands out clients on it; a client signs in on its own.
class RulesStore {
public:
    virtual ~RulesStore() = default;
    // A new client under a name of its own (its kept session, its connection).
    virtual std::shared_ptr<cloud::CloudServices> client(const QString& name) = 0;
};

struct RulesBackend {
    const char* name;
    std::function<std::unique_ptr<RulesStore>()> make;
};

// The embedded backend on one file, with the app's access rules and the team functions.
class LocalRulesStore final : public RulesStore {
public:
    std::shared_ptr<cloud::CloudServices> client(const QString& name) override
    {
        cloud::local::LocalOptions options = cloud::CloudServices::testOptions();
        options.sessionSlot = name;
        options.externalChangeRecheckMs = 5;
        auto services = cloud::CloudServices::openLocal(m_folder.filePath(QStringLiteral("quibly.db")), options);
        cloud::local::registerTeamFunctions(*services);
        return services;
    }

private:
    QTemporaryDir m_folder;
};

// quibly-server in this process with the app's access rules (on the test launcher's PostgreSQL
// database when there is one, else on SQLite); every client talks to it over HTTP and WebSocket.
class ServerRulesStore final : public RulesStore {
public:
    ServerRulesStore()
        : m_server(ServerTestSupport::roomyLimits(), ServerTestSupport::TestServer::Database::fresh,
            cloud::local::AccessRules::Mode::app)
    {
    }

    std::shared_ptr<cloud::CloudServices> client(const QString&) override
    {
        return CloudTestSupport::remoteClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port())));
    }

private:
    ServerTestSupport::TestServer m_server;
};

inline std::vector<RulesBackend> rulesBackends()
{
    return { { "LocalFile", [] { return std::make_unique<LocalRulesStore>(); } },
        { "QuiblyServer", [] { return std::make_unique<ServerRulesStore>(); } } };
}

struct Account {
    std::shared_ptr<cloud::CloudServices> client;
    QString uid;
    QString email;

    cloud::Database& db() const { return client->db(); }
    cloud::FileStorage& files() const { return client->storage(); }
};

// The batches the app writes, as its services build them.
namespace Batch {

inline cloud::WriteBatch teamCreation(const QString& teamId, const QString& uid)
{
    const QDateTime now = QDateTime::currentDateTime();
    cloud::WriteBatch batch;
    batch.set(teams, teamId, TeamData::create(teamId, QStringLiteral("Team"), uid, now).encode());
    batch.update(users, uid,
        { { Key::User::teamId, teamId }, { Key::User::teamRole, toRaw(TeamRole::admin) },
            { Key::User::updatedAt, cloud::Value(now) } });
    return batch;
}

inline cloud::WriteBatch invitation(const InvitationData& invitation)
{
    cloud::WriteBatch batch;
    batch.set(invitations, invitation.invitationId, invitation.encode());
    // The invitation e-mail goes under the invitation's id, as the app writes it.
    batch.set(mail, invitation.invitationId,
        { { QStringLiteral("to"), invitation.email },
            { QStringLiteral("message"), cloud::ValueMap { { QStringLiteral("subject"), QStringLiteral("Join") } } } });
    return batch;
}

inline cloud::WriteBatch acceptance(
    const QString& invitationId, const QString& teamId, const QString& uid, TeamRole role)
{
    const cloud::Value now(QDateTime::currentDateTime());
    cloud::FieldUpdates team { { Key::Team::memberIds, cloud::FieldValue::arrayUnion({ uid }) },
        { Key::Team::updatedAt, now } };
    if (role == TeamRole::admin)
        team.insert(Key::Team::adminIds, cloud::FieldValue::arrayUnion({ uid }));
    cloud::WriteBatch batch;
    batch.update(invitations, invitationId, { { Key::Invitation::status, toRaw(InvitationStatus::accepted) } });
    batch.update(users, uid,
        { { Key::User::teamId, teamId }, { Key::User::teamRole, toRaw(role) }, { Key::User::updatedAt, now } });
    batch.update(teams, teamId, team);
    return batch;
}

// Leaving (uid = the actor) and removing a member (uid = another account).
inline cloud::WriteBatch membershipRemoval(const QString& uid, const QString& teamId)
{
    const cloud::Value now(QDateTime::currentDateTime());
    cloud::WriteBatch batch;
    batch.update(users, uid,
        { { Key::User::teamId, cloud::FieldValue::deleteField() },
            { Key::User::teamRole, cloud::FieldValue::deleteField() }, { Key::User::updatedAt, now } });
    batch.update(teams, teamId,
        { { Key::Team::memberIds, cloud::FieldValue::arrayRemove({ uid }) },
            { Key::Team::adminIds, cloud::FieldValue::arrayRemove({ uid }) }, { Key::Team::updatedAt, now } });
    return batch;
}

// Promotion and demotion.
inline cloud::WriteBatch roleChange(const QString& uid, const QString& teamId, TeamRole role)
{
    const cloud::Value now(QDateTime::currentDateTime());
    const cloud::FieldValue admins
        = role == TeamRole::admin ? cloud::FieldValue::arrayUnion({ uid }) : cloud::FieldValue::arrayRemove({ uid });
    cloud::WriteBatch batch;
    batch.update(users, uid, { { Key::User::teamRole, toRaw(role) }, { Key::User::updatedAt, now } });
    batch.update(teams, teamId, { { Key::Team::adminIds, admins }, { Key::Team::updatedAt, now } });
    return batch;
}

} // namespace Batch

enum class Who { admin, member, invitee, outsider };

// Team "teamId": `admin` (its primary administrator, who uploaded its logo) and `member`, who
// joined through an invitation. `invitee` holds the pending member invitation `invitationId`;
// `outsider` belongs to no team.
class World {
public:
    explicit World(RulesStore& store)
    {
        for (const auto& [who, name] : std::initializer_list<std::pair<Who, const char*>> { { Who::admin, "admin" },
                 { Who::member, "member" }, { Who::invitee, "invitee" }, { Who::outsider, "outsider" } })
            m_accounts.emplace(who, signUp(store, QString::fromLatin1(name)));
        TestUtils::await(at(Who::admin).db().commit(Batch::teamCreation(teamId, at(Who::admin).uid)));
        const QString memberInvitation = invite(Who::member, TeamRole::member);
        TestUtils::await(
            at(Who::member)
                .db()
                .commit(Batch::acceptance(memberInvitation, teamId, at(Who::member).uid, TeamRole::member)));
        invitationId = invite(Who::invitee, TeamRole::member);
        TestUtils::await(
            at(Who::admin).files().upload(logoPath(), QByteArray("\xFF\xD8\xFF logo"), QStringLiteral("image/jpeg")));
    }

    const Account& at(Who who) const { return m_accounts.at(who); }
    cloud::Database& db(Who who) const { return at(who).db(); }
    QString uid(Who who) const { return at(who).uid; }
    QString logoPath() const { return QStringLiteral("team_logos/") + teamId + QStringLiteral(".jpg"); }

    // A new invitation for the account into the team, sent by the administrator with its mail.
    QString invite(Who who, TeamRole role, const QDateTime& sentAt = QDateTime::currentDateTime()) const
    {
        const InvitationData data
            = InvitationData::create(newRecordId(), at(who).email, teamId, uid(Who::admin), role, sentAt);
        TestUtils::await(db(Who::admin).commit(Batch::invitation(data)));
        return data.invitationId;
    }

    const QString teamId = newRecordId();
    QString invitationId;

private:
    static Account signUp(RulesStore& store, const QString& name)
    {
        auto client = store.client(name);
        const QString email = name + QStringLiteral("@example.com");
        const QString uid = TestUtils::await(client->auth().createUser(email, QStringLiteral("secret1"))).uid;
        TestUtils::await(client->db().setDocument(users, uid, UserData(uid, email).encode()));
        return { client, uid, email };
    }

    std::map<Who, Account> m_accounts;
};

} // namespace RulesTest
