// Attacks on the addresses and the mail of quibly-server, over PostgreSQL with the test's SMTP
// sink as the relay: a stranger's requests using up someone else's mail, one mailbox under other
// spellings, an account squatting an address it does not own, and the texts a stranger chooses
// in a mail's headers. Each row meets its refusal (or its lawful answer) and leaves behind what
// the sink received.
#include "support/cloud/RulesWorld.h"
#include "support/server/ServerTestSupport.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "server/mail/PasswordResetMail.h"
#include "server/mail/VerificationMail.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <pqxx/pqxx>

using namespace cloud;
using namespace RulesTest;
using namespace ServerTestSupport;
using TestUtils::await;

namespace {

// Runs the rows of the attacks table one after another, each against a Scene of its own. A row's
// attack callback drives the server through Scene's steps, and the codeOf overloads turn the
// decisive answer into a number, 0 for success. Only then does settled() wait until the mail has
// gone out and hand the sink's messages to the row's received callback; counting earlier could
// miss mail still queued. The bounds defined here both configure the server and appear in the
// expected counts, so changing one moves both sides.
constexpr int perRecipient = 3;
// Scene::account signs up through the server as well, so this bound must leave room for the
// accounts a row needs before its actual attack.
constexpr int signUpsPerDay = 8;
const QString password = QStringLiteral("secret1");

// The error code a request ended with; 0 when it succeeded.
template <typename T> int codeOf(QCoro::Task<T>&& task)
{
    // Only a CloudError is turned into a number. Any other exception passes through and fails the
    // test, so a broken connection is not taken for a refusal.
    try {
        await(std::move(task));
        return 0;
    } catch (const CloudError& error) {
        return error.code();
    }
}

// The same convention for raw HTTP replies, so a row can compare either kind of request with the
// CloudError codes. Exactly 200 counts as success; for any other status the code is taken from the
// reply.
int codeOf(const ServerTestClient::Reply& reply)
{
    return reply.status == 200 ? 0 : reply.errorCode();
}

// One server with mail, its sink, and the steps the attacks are made of.
class Scene {
public:
    Scene()
        : m_server(limits(), TestServer::Database::fresh, local::AccessRules::Mode::app, mail(m_sink.port()))
    {
    }

    // An account made by the app, with its user document; `confirmed`: as if it had used its
    // confirmation link (set before its first request, so no instance remembers it unconfirmed;
    // its sign-up mail went out all the same).
    Account account(const QString& email, bool confirmed)
    {
        auto client = CloudTestSupport::remoteClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())));
        const QString uid = await(client->auth().createUser(email, password)).uid;
        // A confirmation time of 0 is enough to count as confirmed. The server offers the test no
        // shortcut for this, so the row is changed directly in the database.
        if (confirmed)
            sql("UPDATE accounts SET email_verified_ms = 0 WHERE uid = " + quoted(uid));
        await(client->db().setDocument(users, uid, UserData(uid, email).encode()));
        return { client, uid, email };
    }

    // A refused commit throws out of await and is not turned into a code, so a failed set-up
    // cannot pass for a row's outcome. The exception also ends the whole test, leaving later rows
    // unrun.
    QString team(const Account& admin)
    {
        const QString id = newRecordId();
        await(admin.db().commit(Batch::teamCreation(id, admin.uid)));
        return id;
    }

    // An invitation as the app writes it, with its mail; the error code of the write.
    int invite(const Account& admin, const QString& teamId, const QString& email, QString* id = nullptr)
    {
        const InvitationData invitation = InvitationData::create(
            newRecordId(), email, teamId, admin.uid, TeamRole::member, QDateTime::currentDateTime());
        // Filled in before the commit, so the caller has the id even when the write is refused.
        if (id)
            *id = invitation.invitationId;
        return codeOf(admin.db().commit(Batch::invitation(invitation)));
    }

    // Commits the acceptance as the invitee, with the same role that invite() offered. Whether the
    // invitee's address is confirmed decides the answer in several rows.
    int accept(const Account& invitee, const QString& invitationId, const QString& teamId)
    {
        return codeOf(invitee.db().commit(Batch::acceptance(invitationId, teamId, invitee.uid, TeamRole::member)));
    }

    // The rows expect 0 with and without an account behind the address, and also once the mail
    // limit is used up: the answer gives none of this away, so only the sink shows what was sent.
    int requestReset(const QString& email)
    {
        return codeOf(m_server.post(QStringLiteral("/v1/auth/password-reset"), { { "email", email } }));
    }

    // Sends what a browser would send from the server's own pages. The caller must have
    // percent-encoded the values in `form` already.
    ServerTestClient::Reply postForm(const char* page, const QByteArray& form)
    {
        return ServerTestClient::request(port(), "POST", page, form, {}, "application/x-www-form-urlencoded");
    }

    // The token of the first link to `page` in a mail to exactly `to`, once one arrived.
    QString linkToken(const QString& to, const char* page)
    {
        // The token is percent-encoded in the link, hence the % in the character class. It is
        // returned decoded, so callers encode it again for a form.
        const QRegularExpression link(
            QStringLiteral("https://quibly\\.example/%1\\?token=([A-Za-z0-9_%-]+)").arg(QString::fromLatin1(page)));
        QString token;
        // Mail is sent in the background, so the sink is polled for up to 30000 ms. After a
        // timeout the returned token is empty.
        TestUtils::waitUntil(
            [&] {
                for (const SmtpSink::Message& message : m_sink.messages()) {
                    const QRegularExpressionMatch match = link.match(message.body());
                    if (message.recipients == QStringList { to } && match.hasMatch()) {
                        token = QUrl::fromPercentEncoding(match.captured(1).toLatin1());
                        return true;
                    }
                }
                return false;
            },
            30000);
        return token;
    }

    // Everything sent once nothing is left to send.
    QList<SmtpSink::Message> settled()
    {
        // An ASSERT cannot be used in a function that returns a value. If sending does not settle,
        // the test is marked as failed but the row's mail checks still run.
        EXPECT_TRUE(mailSettled());
        return m_sink.messages();
    }

    // Goes to the database directly, past the server's rules. A nontransaction commits each
    // statement at once, so the server sees the change with its next query; a failing statement
    // throws.
    static void sql(const QString& statement)
    {
        pqxx::connection connection(databaseUrl().toStdString());
        pqxx::nontransaction(connection).exec(statement.toStdString());
    }

    quint16 port() const { return m_server.port(); }
    const TestServer& server() const { return m_server; }

private:
    // Only wraps the text and does not escape it, so the text must contain no quote of its own.
    static QString quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

    static server::ServerLimits limits()
    {
        // Starts from generous limits so that a row is stopped by the bound it is about and not by
        // an unrelated one.
        server::ServerLimits limits = roomyLimits();
        // Reset tokens are left wide open: the attacks meet the mail limits.
        limits.resetsPerAccountPerHour = 1000;
        limits.signUpsPerDay = signUpsPerDay;
        return limits;
    }

    static MailSettings mail(quint16 smtpPort)
    {
        MailSettings mail { loopbackRelay(smtpPort) };
        mail.perRecipientPerHour = perRecipient;
        // No pause between verification mails and a high count: the sign-ups in a row's set-up
        // should not run into this limit.
        mail.verificationLimit = { std::chrono::seconds(0), 100 };
        return mail;
    }

    // Must stay above m_server: members are built in this order, and the server's settings need
    // the sink's port. Destruction runs backwards, so the server stops before its relay
    // disappears.
    SmtpSink m_sink;
    TestServer m_server;
};

// Matches the recipient exactly, including case, so mail sent to another spelling of the same
// mailbox is left out.
QList<SmtpSink::Message> to(const QList<SmtpSink::Message>& messages, const QString& address)
{
    QList<SmtpSink::Message> found;
    for (const SmtpSink::Message& message : messages) {
        if (message.recipients == QStringList { address })
            found.append(message);
    }
    return found;
}

int ofSubject(const QList<SmtpSink::Message>& messages, const QString& subject)
{
    return int(std::count_if(messages.cbegin(), messages.cend(),
        [&](const SmtpSink::Message& message) { return message.subject() == subject; }));
}

const QString victim = QStringLiteral("victim@example.org");
const QString kelvin = QStringLiteral("\u212Aate@example.org"); // the Kelvin sign for the K of kate@

// One scenario with its two expectations: the code of the decisive request and the mail left in
// the sink. An empty received callback means the row makes no claim about mail.
struct Attack {
    const char* name;
    // Returns the error code the decisive request met (0: it was carried out).
    std::function<int(Scene&)> attack;
    int outcome;
    // What reached the sink in the end.
    std::function<void(const QList<SmtpSink::Message>&)> received;
};

const Attack attacks[] = {
    { "reset requests for an address without an account, then an invitation to it",
        [](Scene& s) {
            // The admin is confirmed because an unconfirmed account may not invite, as a later row
            // shows; the invitation would fail for the wrong reason.
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            // Five requests against a bound of three. If requests that send no mail used up the
            // victim's allowance, the invitation would be refused; instead it is the one mail that
            // arrives.
            for (int i = 0; i < perRecipient + 2; ++i)
                EXPECT_EQ(s.requestReset(victim), 0);
            return s.invite(admin, team, victim);
        },
        0, [](const QList<SmtpSink::Message>& messages) { EXPECT_EQ(to(messages, victim).size(), 1); } },
    { "reset requests for an address without an account, then its owner signs up",
        [](Scene& s) {
            // As above, but the mail at stake is the owner's own: the confirmation mail must still
            // go out after five fruitless requests.
            for (int i = 0; i < perRecipient + 2; ++i)
                EXPECT_EQ(s.requestReset(victim), 0);
            return codeOf(
                s.server().post(QStringLiteral("/v1/auth/sign-up"), { { "email", victim }, { "password", password } }));
        },
        0,
        [](const QList<SmtpSink::Message>& messages) {
            // The sign-up names no language, and the mail is expected in Japanese.
            EXPECT_EQ(ofSubject(to(messages, victim), VerificationMail::subject(AppLanguage::japanese)), 1);
        } },
    { "reset requests flooding an account, then an invitation to it",
        [](Scene& s) {
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            s.account(victim, true);
            // Each of the five requests is answered with success, yet only three mails go out; the
            // excess is dropped silently.
            for (int i = 0; i < perRecipient + 2; ++i)
                EXPECT_EQ(s.requestReset(victim), 0);
            return s.invite(admin, team, victim);
        },
        0,
        [](const QList<SmtpSink::Message>& messages) {
            const QList<SmtpSink::Message> mine = withoutVerificationMail(to(messages, victim));
            EXPECT_EQ(ofSubject(mine, PasswordResetMail::subject(AppLanguage::japanese)), perRecipient);
            // Three reset mails plus the invitation make four, one more than perRecipient: resets
            // must not use up the allowance for invitations. The mail from the account's own
            // sign-up is filtered out first.
            EXPECT_EQ(mine.size(), perRecipient + 1);
        } },
    { "a reset asked for with the Kelvin sign's spelling of an account's address",
        [](Scene& s) {
            s.account(QStringLiteral("kate@example.org"), true);
            return s.requestReset(kelvin);
        },
        0,
        [](const QList<SmtpSink::Message>& messages) {
            const QList<SmtpSink::Message> sent = withoutVerificationMail(messages);
            // The mail must go to the address stored with the account, not to the spelling in the
            // request. The total of one below rules out a second mail to the other spelling.
            EXPECT_EQ(to(sent, QStringLiteral("kate@example.org")).size(), 1);
            EXPECT_EQ(sent.size(), 1);
        } },
    { "a sign-up with the Kelvin sign's spelling of an address",
        [](Scene& s) {
            return codeOf(
                s.server().post(QStringLiteral("/v1/auth/sign-up"), { { "email", kelvin }, { "password", password } }));
        },
        CloudError::invalidEmail, [](const QList<SmtpSink::Message>& messages) { EXPECT_TRUE(messages.isEmpty()); } },
    { "a sign-up of an address whose unconfirmed account has expired",
        [](Scene& s) {
            // Signed up in capitals while the owner uses lower case, so the row also covers two
            // spellings meeting in one account.
            const Account squatter = s.account(QStringLiteral("VICTIM@example.org"), false);
            // One millisecond after the epoch is long past, so the account counts as expired at
            // once. No WHERE is needed, since the squatter's is the only account in this row.
            Scene::sql("UPDATE accounts SET unverified_expires_ms = 1");
            const int owner = codeOf(
                s.server().post(QStringLiteral("/v1/auth/sign-up"), { { "email", victim }, { "password", password } }));
            // The squatter's session ended with its account (on every instance once the notice came).
            EXPECT_TRUE(
                TestUtils::waitUntil([&] { return codeOf(squatter.db().getDocument(users, squatter.uid)) != 0; },
                    TestUtils::generousWaitMs));
            return owner;
        },
        0, [](const QList<SmtpSink::Message>&) {} },
    { "the mailbox owner presses the confirmation link of an account someone else made with the address",
        [](Scene& s) {
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            QString invitation;
            EXPECT_EQ(s.invite(admin, team, victim, &invitation), 0);
            // The attacker signs up with the invited address, so the confirmation link lands in
            // the victim's mailbox and not with the attacker.
            const Account attacker = s.account(victim, false);
            const QString token = s.linkToken(victim, "verify");
            const auto pressed = s.postForm("/verify", "lang=en&token=" + QUrl::toPercentEncoding(token));
            // Pressing the link is not enough to confirm: the answer is 400 with a page that names
            // the address. The account stays unconfirmed, which is why the acceptance below ends
            // in failedPrecondition.
            EXPECT_EQ(pressed.status, 400);
            EXPECT_TRUE(pressed.body.contains("victim@example.org")) << pressed.body.constData();
            return s.accept(attacker, invitation, team);
        },
        CloudError::failedPrecondition, [](const QList<SmtpSink::Message>&) {} },
    { "the mailbox owner takes an address back from an account someone else made with it",
        [](Scene& s) {
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            QString invitation;
            EXPECT_EQ(s.invite(admin, team, victim, &invitation), 0);
            const Account attacker = s.account(victim, false);
            EXPECT_EQ(s.requestReset(victim), 0);
            // The token comes from the mail to the victim, so only someone who reads that mailbox
            // can set this password.
            const QByteArray form = "lang=en&password=owners-secret&confirm=owners-secret&token="
                + QUrl::toPercentEncoding(s.linkToken(victim, "reset"));
            EXPECT_EQ(s.postForm("/reset", form).status, 200);
            // Setting a new password also ends the session the attacker already had.
            EXPECT_NE(codeOf(attacker.db().getDocument(users, attacker.uid)), 0);
            // The reset came through the mailbox: the address is confirmed with it.
            await(attacker.client->auth().signIn(victim, QStringLiteral("owners-secret")));
            // Still the same client and uid, but now signed in with the owner's password. The
            // acceptance refused in the row before goes through here, because the address is
            // confirmed.
            return s.accept(attacker, invitation, team);
        },
        0, [](const QList<SmtpSink::Message>&) {} },
    { "an unconfirmed account invites a stranger",
        [](Scene& s) {
            const Account attacker = s.account("payroll@victim-company.example", false);
            const QString team = s.team(attacker);
            // Written out instead of calling invite(), whose result is only the code:
            // failedPrecondition can have other causes, so the reason in userInfo is checked as
            // well.
            try {
                InvitationData invitation = InvitationData::create(newRecordId(), "stranger@example.com", team,
                    attacker.uid, TeamRole::member, QDateTime::currentDateTime());
                await(attacker.db().commit(Batch::invitation(invitation)));
                return 0;
            } catch (const CloudError& error) {
                EXPECT_EQ(
                    error.userInfo().value(CloudError::failureReasonKey), cloud::BackendNames::emailNotVerifiedReason);
                return error.code();
            }
        },
        CloudError::failedPrecondition,
        [](const QList<SmtpSink::Message>& messages) { EXPECT_TRUE(to(messages, "stranger@example.com").isEmpty()); } },
    { "a team renamed past the bound on names",
        [](Scene& s) {
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            // The writer is the team's own confirmed admin, so it is the 301 characters that get
            // refused and not a missing right.
            return codeOf(
                admin.db().updateDocument(teams, team, { { Key::Team::name, QString(301, QLatin1Char('x')) } }));
        },
        CloudError::invalidArgument, [](const QList<SmtpSink::Message>&) {} },
    { "sign-ups from one client address past the day's bound",
        [](Scene& s) {
            int code = 0;
            // With a bound of 8, i runs from 0 to 8, which makes nine sign-ups, one too many. Each
            // uses a new address, so what they share is the client they come from. The loop stops
            // at the first refusal and returns its code.
            for (int i = 0; i <= signUpsPerDay && code == 0; ++i)
                code = codeOf(s.server().post(QStringLiteral("/v1/auth/sign-up"),
                    { { "email", QStringLiteral("new%1@example.com").arg(i) }, { "password", password } }));
            return code;
        },
        CloudError::tooManyRequests, [](const QList<SmtpSink::Message>&) {} },
    { "an invitation to a lower-case address accepted by the account spelled with capitals",
        [](Scene& s) {
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            QString invitation;
            EXPECT_EQ(s.invite(admin, team, QStringLiteral("mixed@example.com"), &invitation), 0);
            // The two spellings differ only in case, and the account is confirmed, so nothing but
            // the comparison of addresses could refuse this.
            return s.accept(s.account(QStringLiteral("Mixed@Example.com"), true), invitation, team);
        },
        0, [](const QList<SmtpSink::Message>&) {} },
    { "tags and a trailing dot multiplying one mailbox's invitations",
        [](Scene& s) {
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            // Four spellings, one more than perRecipient allows, and all count as one mailbox.
            // Raising perRecipient calls for more spellings here, or the last invitation would be
            // accepted.
            const QStringList spellings { victim, "victim+1@example.org", "Victim+2@example.org",
                "victim@example.org." };
            int code = 0;
            // Each turn overwrites the code, so the row reports the answer to the fourth
            // invitation; that the first three were carried out shows in the mail count.
            for (const QString& spelling : spellings)
                code = s.invite(admin, team, spelling);
            return code;
        },
        CloudError::resourceExhausted,
        [](const QList<SmtpSink::Message>& messages) {
            EXPECT_EQ(withoutVerificationMail(messages).size(), perRecipient);
        } },
    { "a team named with a line break and a header after it",
        [](Scene& s) {
            const Account admin = s.account("admin@example.com", true);
            const QString team = s.team(admin);
            // The name is stored with its line break, as a refusal would throw here. Making it
            // harmless is therefore left to the step that builds the mail.
            await(admin.db().updateDocument(
                teams, team, { { Key::Team::name, QStringLiteral("Team\r\nBcc: spy@evil.example") } }));
            return s.invite(admin, team, QStringLiteral("stranger@example.com"));
        },
        0,
        [](const QList<SmtpSink::Message>& messages) {
            const QList<SmtpSink::Message> sent = to(messages, "stranger@example.com");
            // Guards sent.first() below against an empty list. In a lambda the ASSERT leaves only
            // the lambda, so the loop over the rows goes on.
            ASSERT_EQ(sent.size(), 1);
            EXPECT_FALSE(sent.first().subject().contains(QLatin1Char('\n')));
            // The injected text survives as part of the subject and has not become a header of its
            // own. The total of one mail below confirms that no copy went to another address.
            EXPECT_TRUE(sent.first().subject().contains("Bcc: spy@evil.example"));
            EXPECT_EQ(withoutVerificationMail(messages).size(), 1);
        } },
};

TEST(AddressAttacksTest, eachAttackMeetsItsOutcomeAndTheMailItAllows)
{
    // A Scene cannot start without PostgreSQL, so a plain run without the database skips the test
    // instead of failing it.
    if (databaseUrl().isEmpty())
        GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // Built anew for each row: the rows reuse the same addresses, and limits spent or accounts
        // made in one would distort the next.
        Scene scene;
        EXPECT_EQ(attack.attack(scene), attack.outcome);
        attack.received(scene.settled());
    }
}

} // namespace
