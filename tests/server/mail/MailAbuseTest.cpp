// Tries to make quibly-server send mail nobody asked for, through the app's own access rules,
// with PostgreSQL and the test's SMTP sink as the relay: each attack, the refusal it meets, and
// what the sink received in the end. Every server starts with one team set up the app's way:
// "admin" invited "member" (who joined) and "invitee" (still pending), so two invitation mails
// went out before any attack.
#include "support/cloud/RulesWorld.h"
#include "support/server/ServerTestSupport.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "cloud/local/DissolutionNotice.h"
#include "cloud/local/InvitationMail.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <gtest/gtest.h>

#include <pqxx/pqxx>

using namespace cloud;
using namespace RulesTest;
using TestUtils::await;

namespace {

constexpr int perRecipient = 5;

class MailServerStore final : public RulesStore {
public:
    explicit MailServerStore(quint16 smtpPort)
        : m_server(limits(), ServerTestSupport::TestServer::Database::fresh, local::AccessRules::Mode::app,
            mailSettings(smtpPort))
    {
    }

    std::shared_ptr<CloudServices> client(const QString&) override
    {
        return CloudTestSupport::remoteClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port())));
    }

    const ServerTestSupport::TestServer& server() const { return m_server; }

private:
    // The limits these attacks meet are the mail limits: the reset mails an account gets in an
    // hour are left wide open.
    static server::ServerLimits limits()
    {
        server::ServerLimits limits = ServerTestSupport::roomyLimits();
        limits.resetsPerAccountPerHour = 1000;
        return limits;
    }

    static ServerTestSupport::MailSettings mailSettings(quint16 smtpPort)
    {
        ServerTestSupport::MailSettings mail { ServerTestSupport::loopbackRelay(smtpPort) };
        mail.perTeamPerHour = 20;
        mail.perAccountPerHour = 20;
        mail.perRecipientPerHour = perRecipient;
        return mail;
    }

    ServerTestSupport::TestServer m_server;
    // The world's members accept invitations; their address confirmation is tested elsewhere.
    ServerTestSupport::EveryAddressVerified m_verified;
};

// The error code a request ended with; 0 when it succeeded.
template <typename T> int codeOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
        return 0;
    } catch (const CloudError& error) {
        return error.code();
    }
}

// The members the answer says were left without a notice.
QCoro::Task<Value> dissolve(CloudServices& client, QString teamId)
{
    const ValueMap data { { QStringLiteral("teamId"), teamId } };
    const Value answer = co_await client.functions().call(BackendNames::dissolveTeamFunction, data);
    co_return answer.map()->value(QStringLiteral("unnotifiedMembers"));
}

InvitationData invitationTo(const World& w, const QString& email, const QString& teamId, Who from)
{
    return InvitationData::create(
        newRecordId(), email, teamId, w.uid(from), TeamRole::member, QDateTime::currentDateTime());
}

// An invitation with the mail a client would like to have sent in its place.
void addSpamInvitation(WriteBatch& batch, const InvitationData& invitation)
{
    batch.set(invitations, invitation.invitationId, invitation.encode());
    batch.set(mail, invitation.invitationId,
        { { "to", invitation.email },
            { "message",
                ValueMap { { "subject", QStringLiteral("WIN A PRIZE") }, { "text", QStringLiteral("spam text") },
                    { "html", QStringLiteral("<a href=\"https://evil.example\">spam</a>") } } } });
}

struct Attack {
    const char* name;
    // Returns the error code the last request met (0: it was accepted).
    std::function<int(World&, RulesStore&, const ServerTestSupport::TestServer&)> attack;
    int refusal;
    // What reached the sink, besides the two invitation mails of the set-up.
    std::function<void(const QList<SmtpSink::Message>&)> received;
};

QList<SmtpSink::Message> to(const QList<SmtpSink::Message>& messages, const QString& address)
{
    QList<SmtpSink::Message> found;
    for (const SmtpSink::Message& message : messages) {
        if (message.recipients.contains(address, Qt::CaseInsensitive))
            found.append(message);
    }
    return found;
}

void onlyTheSetUpsMail(const QList<SmtpSink::Message>& messages)
{
    EXPECT_EQ(messages.size(), 2);
}

const Attack attacks[] = {
    { "an own team's invitation to a stranger, with the client's own subject and body",
        [](World& w, RulesStore&, const ServerTestSupport::TestServer&) {
            const QString team = newRecordId();
            await(w.db(Who::outsider).commit(Batch::teamCreation(team, w.uid(Who::outsider))));
            WriteBatch batch;
            addSpamInvitation(batch, invitationTo(w, "stranger@example.com", team, Who::outsider));
            return codeOf(w.db(Who::outsider).commit(batch));
        },
        0,
        [](const QList<SmtpSink::Message>& messages) {
            const QList<SmtpSink::Message> spam = to(messages, "stranger@example.com");
            ASSERT_EQ(spam.size(), 1);
            EXPECT_EQ(spam.first().subject(), local::InvitationMail::subject("Team"));
            EXPECT_TRUE(spam.first().body().contains("outsider@example.com")) << spam.first().body().toStdString();
            EXPECT_FALSE(spam.first().body().contains("spam"));
            EXPECT_FALSE(spam.first().html().contains("evil.example"));
            EXPECT_TRUE(spam.first().html().contains("outsider@example.com"));
        } },
    { "a plain member mails the pending invitee again",
        [](World& w, RulesStore&, const ServerTestSupport::TestServer&) {
            return codeOf(w.db(Who::member)
                              .setDocument(mail, w.invitationId,
                                  { { "to", w.at(Who::invitee).email }, { "message", ValueMap {} } }));
        },
        CloudError::permissionDenied, onlyTheSetUpsMail },
    { "a mail to an address no invitation names",
        [](World& w, RulesStore&, const ServerTestSupport::TestServer&) {
            return codeOf(w.db(Who::admin)
                              .setDocument(mail, newRecordId(),
                                  { { "to", "stranger@example.com" }, { "message", ValueMap {} } }));
        },
        CloudError::permissionDenied, onlyTheSetUpsMail },
    // Counted as each mail was stored, under the team the user document named at that moment,
    // the groups went to made-up teams that each stayed under the limit; counted once after the
    // batch, they are all the one team's and the one account's.
    { "one batch switching its own teamId between groups of invitation mails",
        [](World& w, RulesStore&, const ServerTestSupport::TestServer&) {
            const QString uid = w.uid(Who::outsider);
            const QString team = newRecordId();
            await(w.db(Who::outsider).commit(Batch::teamCreation(team, uid)));
            WriteBatch batch;
            for (int group = 0; group < 4; ++group) {
                batch.update(users, uid, { { Key::User::teamId, group == 3 ? team : newRecordId() } });
                for (int i = 0; i < 6; ++i)
                    addSpamInvitation(batch,
                        invitationTo(w, QStringLiteral("s%1-%2@example.com").arg(group).arg(i), team, Who::outsider));
            }
            return codeOf(w.db(Who::outsider).commit(batch));
        },
        CloudError::resourceExhausted, onlyTheSetUpsMail },
    { "a user document created with a stranger's address",
        [](World&, RulesStore& store, const ServerTestSupport::TestServer&) {
            const std::shared_ptr<CloudServices> client = store.client("mallory");
            const QString uid = await(client->auth().createUser("mallory@example.com", "secret1")).uid;
            return codeOf(client->db().setDocument(users, uid, UserData(uid, "stranger@example.com").encode()));
        },
        CloudError::permissionDenied, onlyTheSetUpsMail },
    { "a loop creating a team named with a spam text and dissolving it",
        [](World& w, RulesStore&, const ServerTestSupport::TestServer&) {
            int code = 0;
            for (int i = 0; i < perRecipient + 3 && code == 0; ++i) {
                const QString team = newRecordId();
                WriteBatch batch = Batch::teamCreation(team, w.uid(Who::outsider));
                batch.update(teams, team, { { Key::Team::name, QStringLiteral("BUY NOW https://evil.example") } });
                await(w.db(Who::outsider).commit(batch));
                // Past the limit the answer says whose notice was left out.
                Value unnotified;
                try {
                    unnotified = await(dissolve(*w.at(Who::outsider).client, team));
                } catch (const CloudError& error) {
                    code = error.code();
                    break;
                }
                EXPECT_EQ(unnotified,
                    i < perRecipient ? Value(ValueList {}) : Value(ValueList { Value("outsider@example.com") }))
                    << i;
            }
            return code;
        },
        0,
        [](const QList<SmtpSink::Message>& messages) {
            // The dissolutions all went through; their notices stop at the address's limit.
            const QList<SmtpSink::Message> notices = to(messages, "outsider@example.com");
            EXPECT_EQ(notices.size(), perRecipient);
            EXPECT_EQ(messages.size(), 2 + perRecipient);
            for (const SmtpSink::Message& notice : notices)
                EXPECT_EQ(notice.subject(),
                    local::DissolutionNotice::subject(AppLanguage::japanese, "BUY NOW https://evil.example"));
        } },
    { "password-reset requests flooding one address",
        [](World& w, RulesStore&, const ServerTestSupport::TestServer& server) {
            int code = 0;
            for (int i = 0; i < perRecipient + 3; ++i) {
                const auto reply = server.post("/v1/auth/password-reset", { { "email", w.at(Who::member).email } });
                code = reply.status == 200 ? 0 : reply.errorCode();
            }
            return code;
        },
        0,
        [](const QList<SmtpSink::Message>& messages) {
            // Reset mails have their own budget at the address: the member's invitation mail
            // came before them and counts for none of it.
            EXPECT_EQ(to(messages, "member@example.com").size(), 1 + perRecipient);
        } },
};

// Every queued mail sent (or failed): the sink holds all the server will ever send.
QList<SmtpSink::Message> settled(const SmtpSink& sink)
{
    EXPECT_TRUE(ServerTestSupport::mailSettled());
    return sink.messages();
}

TEST(MailAbuseTest, eachAttackMeetsItsRefusalAndSendsNothingItChose)
{
    if (ServerTestSupport::databaseUrl().isEmpty())
        GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        SmtpSink sink;
        MailServerStore store(sink.port());
        World w(store);
        ASSERT_TRUE(TestUtils::waitUntil([&] { return sink.messages().size() == 2; }, 30000));
        EXPECT_EQ(attack.attack(w, store, store.server()), attack.refusal);
        attack.received(settled(sink));
    }
}

} // namespace
