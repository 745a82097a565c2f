// quibly-server sending mail: two instances on one database, each with its delivery worker, and
// the test's SMTP sink as the relay. Invitations and dissolution notices arrive once, a team's
// hourly limit refuses the mail beyond it, and a forgotten password is reset through the link.
#include "support/cloud/RulesWorld.h"
#include "support/server/PgTestSupport.h"
#include "support/server/ServerTestSupport.h"

#include "cloud/CloudError.h"
#include "cloud/CloudServices.h"
#include "cloud/local/DissolutionNotice.h"
#include "cloud/remote/RemoteOptions.h"
#include "cloud/wire/WireJson.h"
#include "common/AppConstants.h"
#include "common/LocalizationService.h"
#include "server/mail/PasswordResetMail.h"
#include "services/InvitationEmail.h"
#include "services/RecordId.h"
#include "services/TeamData.h"
#include "services/UserData.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using cloud::CloudError;
using namespace ServerTestSupport;
using ServerTestClient::Reply;
namespace Collection = AppConstants::FirestoreCollection;

namespace {

// The uid and session token taken from a sign-up reply. The uid finds the account's rows in SQL,
// and the token later shows whether a password reset ended the session.
struct Account {
    QString uid;
    QString token;
};

// Both servers share one database and one sink, so a test can write through one instance and ask
// the other, and a mail sent by both workers shows up as an extra message. The test accounts and
// their mail live in that database, not in the fixture.
class ServerMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once with the server pointers still null. GoogleTest then does
        // not run the test body, so the tests may use the pointers unchecked.
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
        MailSettings mail { loopbackRelay(m_sink.port()) };
        // Small enough to reach by hand: the team world uses two, so the third invitation fits and
        // the fourth does not. The dissolution test still expects four mails about one team, so it
        // passes only if the notices are not held to this limit.
        mail.perTeamPerHour = 3;
        // The instance on the fresh database has to come up first, because the second one joins
        // that same database. Both get the same mail settings, so either worker can deliver a
        // queued mail to the sink.
        m_first = std::make_unique<TestServer>(
            roomyLimits(), TestServer::Database::fresh, cloud::local::AccessRules::Mode::app, mail);
        m_second = std::make_unique<TestServer>(
            roomyLimits(), TestServer::Database::shared, cloud::local::AccessRules::Mode::app, mail);
        // The accounts here accept invitations; their address confirmation is tested elsewhere.
        m_verified = std::make_unique<EveryAddressVerified>();
    }

    // Call it only after the team world exists: the admin account is created there, through the
    // first instance, and is found here through the shared database. A failed sign-in is not
    // reported here; it gives an empty token, and the call made with it fails instead.
    QString adminOnTheSecondInstance() const
    {
        return m_second->post("/v1/auth/sign-in", { { "email", "admin@example.com" }, { "password", "secret1" } })
            .json()["token"]
            .toString();
    }

    // The clients of the team world talk to the first instance.
    class FirstInstance final : public RulesTest::RulesStore {
    public:
        // Only the port is kept, so the store does not hold on to the server. The server must
        // still be running whenever a client is used.
        explicit FirstInstance(const TestServer& server)
            : m_port(server.port())
        {
        }
        // The argument is ignored: whichever client the world asks for, it talks to the first
        // instance. Who a client acts as depends on the account it signs in with.
        std::shared_ptr<cloud::CloudServices> client(const QString&) override
        {
            return CloudTestSupport::remoteClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)));
        }

    private:
        quint16 m_port;
    };

    // The reply's status is not checked. If the sign-up fails, both fields are empty strings and
    // the test fails later, where it uses them. The address is sent exactly as given, which the
    // tests on upper and lower case rely on.
    Account signUp(const TestServer& server, const QString& email, const QString& password = QStringLiteral("secret1"))
    {
        const Reply reply = server.post("/v1/auth/sign-up", { { "email", email }, { "password", password } });
        return { reply.json()["user"].toObject()["uid"].toString(), reply.json()["token"].toString() };
    }

    // Messages until every queued mail is sent (or failed): nothing is sent after that. The
    // verification links every sign-up mails are left out (ServerVerificationTest counts those);
    // the sign-ups here send no language, so those are in Japanese.
    QList<SmtpSink::Message> deliveredMessages(int expected)
    {
        // This counts every message in the sink, verification mail included, so it is only a lower
        // bound: after one sign-up, an expected count of 1 can be met by the verification mail
        // alone. The wait for settled mail below is what makes the list complete.
        EXPECT_TRUE(TestUtils::waitUntil([&] { return m_sink.messages().size() >= expected; }, 30000));
        EXPECT_TRUE(mailSettled());
        // Read again after the queue has settled, not reused from the wait above, or late and
        // duplicate mails would be missed. The sink keeps what it received, so a second call in
        // one test returns the earlier messages too.
        return withoutVerificationMail(m_sink.messages());
    }

    // Declared before the servers, so it is destroyed after them: their workers may still be
    // sending to its port while they shut down.
    SmtpSink m_sink;
    std::unique_ptr<TestServer> m_first;
    std::unique_ptr<TestServer> m_second;
    // Held only for its lifetime. It is created after the servers and, as the last member, is
    // released before them.
    std::unique_ptr<EveryAddressVerified> m_verified;
};

// Sets up a team the app's way on the first instance: "admin" invited "member" (who joined)
// and "invitee" (pending). Their two invitation mails are the server's own, whatever the client wrote.
TEST_F(ServerMailTest, anInvitationAndTheDissolutionNoticesArriveOnceEachWithTwoInstances)
{
    FirstInstance store(*m_first);
    RulesTest::World w(store);
    // Waiting here, before the team is dissolved, also fixes the order of the member's two mails:
    // the invitation is in the sink before the notice can be written. The check on the member's
    // last message depends on it.
    const QList<SmtpSink::Message> invitations = deliveredMessages(2);
    ASSERT_EQ(invitations.size(), 2);
    for (const SmtpSink::Message& invitation : invitations) {
        EXPECT_EQ(invitation.subject(), InvitationEmail::subject("Team"));
        EXPECT_TRUE(invitation.html().contains("admin@example.com")) << invitation.html().toStdString();
    }

    // The team was built through the first instance and is dissolved through the second. The
    // argument is in the wire form of a typed value, so the id is wrapped in an object that names
    // its type instead of being sent as a plain string.
    const Reply call = m_second->post("/v1/functions/call",
        { { "name", "dissolveTeam" },
            { "data", QJsonObject { { "teamId", QJsonObject { { "string", w.teamId } } } } } },
        adminOnTheSecondInstance());
    ASSERT_EQ(call.status, 200) << call.body.constData();

    // Four is the running total: the two invitations already seen, plus one notice each for the
    // admin and the member.
    const QList<SmtpSink::Message> messages = deliveredMessages(4);
    QMap<QString, QList<SmtpSink::Message>> byRecipient;
    for (const SmtpSink::Message& message : messages) {
        // Grouping by the first recipient is only right if each message has exactly one, so
        // anything else stops the test here.
        ASSERT_EQ(message.recipients.size(), 1);
        byRecipient[message.recipients.first()].append(message);
    }
    // QMap returns its keys sorted, so the expected list is alphabetical and does not depend on
    // which worker delivered first.
    ASSERT_EQ(
        byRecipient.keys(), (QList<QString> { "admin@example.com", "invitee@example.com", "member@example.com" }));
    // A mail delivered by both workers would raise one of these counts. The invitee never joined,
    // so the invitation stays their only mail; the member has an invitation and a notice.
    EXPECT_EQ(byRecipient["admin@example.com"].size(), 1);
    EXPECT_EQ(byRecipient["invitee@example.com"].size(), 1);
    EXPECT_EQ(byRecipient["member@example.com"].size(), 2);
    const QString notice = cloud::local::DissolutionNotice::subject(AppLanguage::japanese, "Team");
    EXPECT_EQ(byRecipient["admin@example.com"].first().subject(), notice);
    EXPECT_EQ(byRecipient["member@example.com"].last().subject(), notice);
}

TEST_F(ServerMailTest, aTeamsMailBeyondTheHourlyLimitIsRefusedWhicheverInstanceTakesIt)
{
    FirstInstance store(*m_first);
    RulesTest::World w(store);
    // The set-up's two invitations count: one more fits the team's three, a batch of two more does
    // not (and none of it is written).
    const auto invite = [&](cloud::Database& db, const QStringList& emails) {
        // Each invitation and its mail share one record id and go into the same commit, so a
        // refusal for the mail must also keep the invitation from being written.
        cloud::WriteBatch batch;
        for (const QString& email : emails) {
            const InvitationData invitation = InvitationData::create(newRecordId(), email, w.teamId,
                w.uid(RulesTest::Who::admin), TeamRole::member, QDateTime::currentDateTime());
            batch.set(RulesTest::invitations, invitation.invitationId, invitation.encode());
            batch.set(RulesTest::mail, invitation.invitationId,
                makeInvitationMail(email, "Team", "admin@example.com", TeamRole::member, invitation.expiresAt));
        }
        return db.commit(batch);
    };
    // This is the team's third mail of the hour, 2 + 1 = 3, which is exactly the limit and must
    // still be accepted.
    TestUtils::await(invite(w.db(RulesTest::Who::admin), { "a@example.com" }));
    const std::shared_ptr<cloud::CloudServices> second
        = CloudTestSupport::remoteClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_second->port())));
    // The world's clients are bound to the first instance, so the admin signs in anew on the
    // second. Its refusal then shows that the count lives in the shared database and not in one
    // server's memory.
    TestUtils::await(second->auth().signIn("admin@example.com", "secret1"));
    try {
        // Three mails are already counted, so these two would make five. The batch has to fail as
        // a whole.
        TestUtils::await(invite(second->db(), { "b@example.com", "c@example.com" }));
        ADD_FAILURE() << "a batch beyond the limit was written";
    } catch (const CloudError& error) {
        // The domain is checked along with the code, so that an error from another part of the
        // client cannot pass for the limit's refusal.
        EXPECT_EQ(error.domain(), CloudError::databaseDomain) << error.description().toStdString();
        EXPECT_EQ(error.code(), CloudError::resourceExhausted) << error.description().toStdString();
    }

    QStringList recipients;
    for (const SmtpSink::Message& message : deliveredMessages(3))
        recipients += message.recipients;
    // The workers may deliver in any order, so the list is sorted before comparing. It also proves
    // that neither address of the refused batch got a mail.
    recipients.sort();
    EXPECT_EQ(recipients, (QStringList { "a@example.com", "invitee@example.com", "member@example.com" }));
}

// The server composes the invitation again, but writes its expiry in the zone the inviter's mail
// names (one no server here runs in), not in its own.
TEST_F(ServerMailTest, anInvitationsExpiryIsWrittenInTheInvitersZone)
{
    FirstInstance store(*m_first);
    RulesTest::World w(store);
    const InvitationData invitation = InvitationData::create(newRecordId(), "far@example.com", w.teamId,
        w.uid(RulesTest::Who::admin), TeamRole::member, QDateTime::currentDateTime());
    cloud::ValueMap mail
        = makeInvitationMail("far@example.com", "Team", "admin@example.com", TeamRole::member, invitation.expiresAt);
    // Set on the finished map, so that this zone is the one the server reads. Chatham is 12:45 or
    // 13:45 ahead of UTC, so a server using its own whole-hour zone would get the minutes wrong
    // too: 03:00 UTC is 15:45 there in standard time.
    mail.insert(QStringLiteral("timeZone"), QStringLiteral("Pacific/Chatham"));
    cloud::WriteBatch batch;
    batch.set(RulesTest::invitations, invitation.invitationId, invitation.encode());
    batch.set(RulesTest::mail, invitation.invitationId, mail);
    TestUtils::await(w.db(RulesTest::Who::admin).commit(batch));

    // The conversion changes only how the moment is shown, not the moment itself. The pattern has
    // no leading zeros for month, day and hour, so five past nine on 5 January reads 1月5日 9:05.
    const QString expiry = QLocale(QLocale::Japanese, QLocale::Japan)
                               .toString(invitation.expiresAt.toTimeZone(QTimeZone("Pacific/Chatham")),
                                   QStringLiteral("yyyy年M月d日 H:mm"));
    int found = 0;
    for (const SmtpSink::Message& message : deliveredMessages(3)) {
        if (!message.recipients.contains(QStringLiteral("far@example.com")))
            continue;
        ++found;
        EXPECT_TRUE(message.body().contains(QStringLiteral("※ この招待は %1 まで有効です。").arg(expiry)))
            << message.body().toStdString();
    }
    // Without this count the test would pass if the mail never came, since the loop would simply
    // skip every message.
    EXPECT_EQ(found, 1);
}

// Posts fields the way a browser sends a form, with no session token: the reset page has to work
// for someone who cannot sign in.
Reply form(quint16 port, const QString& target, const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // The order matters: a real plus becomes %2B first, and only then do encoded spaces become
        // plus signs. So "new secret+1" is sent as new+secret%2B1 and can be read back
        // unambiguously.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value).replace("%20", "+");
    }
    return ServerTestClient::request(port, "POST", target, body, {}, "application/x-www-form-urlencoded");
}

TEST_F(ServerMailTest, aForgottenPasswordIsResetThroughTheMailedLink)
{
    const Account account = signUp(*m_first, "Reset@example.com", "old-secret");
    // Unknown addresses get the same answer and no mail.
    for (const char* email : { "nobody@example.com", "Reset@example.com" }) {
        const Reply reply = m_second->post("/v1/auth/password-reset", { { "email", email }, { "language", "en" } });
        EXPECT_EQ(reply.status, 200) << email << " " << reply.body.constData();
    }
    // An address that cannot be one is an error, unlike an unknown but well-formed address, which
    // gets the same 200 as a real one.
    const Reply malformed = m_second->post("/v1/auth/password-reset", { { "email", "not-an-address" } });
    EXPECT_EQ(malformed.errorCode(), CloudError::invalidEmail);

    // The unknown address was asked for first, so a mail to it would be in this list as well; a
    // size of one rules that out.
    const QList<SmtpSink::Message> messages = deliveredMessages(1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().recipients, QStringList { "Reset@example.com" });
    EXPECT_EQ(messages.first().subject(), PasswordResetMail::subject(AppLanguage::english));
    // The link carries the public host, which the test cannot reach. The outer group captures only
    // the path and query, which are then requested from the test servers' own ports.
    const QRegularExpressionMatch link
        = QRegularExpression(R"(https://quibly\.example(/reset\?token=[A-Za-z0-9_%-]+&lang=en))")
              .match(messages.first().body());
    ASSERT_TRUE(link.hasMatch()) << messages.first().body().toStdString();
    const QString target = link.captured(1);
    // Decoded fully because form() encodes it again; a token left encoded would have its percent
    // signs encoded twice and match nothing.
    const QString token = QUrlQuery(QUrl(target).query()).queryItemValue("token", QUrl::FullyDecoded);

    const Reply page = ServerTestClient::request(m_first->port(), "GET", target);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("name=\"password\"") && page.body.contains("name=\"confirm\""));
    EXPECT_TRUE(page.body.contains(("value=\"" + token + "\"").toUtf8()));

    // The form keeps the link usable until a password that follows the sign-up rules is set.
    struct Attempt {
        QString password;
        QString confirm;
        int status;
        const char* shows;
    };
    // The order is part of the test. The first two attempts fail and must leave the link usable,
    // the third spends it, and the fourth has a valid password and fails only because the link is
    // spent. "short" has five characters, one below the minimum.
    const Attempt attempts[] = {
        { "new secret+1", "new secret+2", 400, "The two passwords are not the same." },
        { "short", "short", 400, "The password must be 6 characters long or more." },
        { "new secret+1", "new secret+1", 200, "Your password was changed." },
        { "other-secret", "other-secret", 400, "This link is not valid, was already used or has expired." },
    };
    for (const Attempt& attempt : attempts) {
        const Reply reply = form(m_second->port(), "/reset",
            { { "token", token }, { "lang", "en" }, { "password", attempt.password }, { "confirm", attempt.confirm } });
        EXPECT_EQ(reply.status, attempt.status) << attempt.shows;
        EXPECT_TRUE(reply.body.contains(attempt.shows)) << reply.body.constData();
    }

    // The session opened at sign-up, before the reset, must be refused afterwards, even on the
    // instance that did not handle the form.
    EXPECT_EQ(ServerTestClient::request(m_first->port(), "GET", "/v1/auth/session", {}, account.token).status, 401);
    // Signs in with a lower-case spelling of the address the account was created with, so it also
    // checks that case does not matter here.
    const auto signIn = [&](const QString& password) {
        return m_first->post("/v1/auth/sign-in", { { "email", "reset@example.com" }, { "password", password } });
    };
    EXPECT_EQ(signIn("old-secret").errorCode(), CloudError::wrongPassword);
    // The space and the plus in this password show that the form's encoding was undone correctly
    // before the password was stored.
    EXPECT_EQ(signIn("new secret+1").status, 200);
}

// The app asks for the reset in the interface language it shows; the mail and its link follow.
TEST_F(ServerMailTest, theAppsResetRequestCarriesItsInterfaceLanguage)
{
    signUp(*m_first, "lang@example.com");
    cloud::remote::RemoteOptions options;
    options.serverUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_first->port()));
    const std::shared_ptr<cloud::CloudServices> app = cloud::CloudServices::openRemote(options);
    LocalizationService& localization = LocalizationService::shared();
    // The language is shared by the whole process, so the previous one is kept and put back for
    // the tests that follow. The sign-up above went around the app's client, so only the reset
    // request can carry this language.
    const AppLanguage before = localization.currentLanguage();
    localization.setCurrentLanguage(AppLanguage::chinese);
    TestUtils::await(app->auth().sendPasswordReset(QStringLiteral("lang@example.com")));
    localization.setCurrentLanguage(before);

    const QList<SmtpSink::Message> messages = deliveredMessages(1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().subject(), PasswordResetMail::subject(AppLanguage::chinese));
    EXPECT_TRUE(messages.first().body().contains("&lang=zh"));
}

// The page names the account the link is for, in a username field a password manager reads;
// a dead link is refused before anyone types a password; opening a live one spends nothing.
TEST_F(ServerMailTest, theResetPageNamesTheLinksAccountAndRefusesADeadLinkAtOnce)
{
    signUp(*m_first, "Rita@Example.com");
    signUp(*m_first, "sam@example.com");
    // Only this account's uid is needed: it picks the row whose expiry is changed below.
    const Account tom = signUp(*m_first, "tom@example.com");
    // Rita asks in another spelling of her address; the page names the one her account keeps.
    for (const char* email : { "rita@example.COM", "sam@example.com", "tom@example.com" })
        ASSERT_EQ(m_second->post("/v1/auth/password-reset", { { "email", email }, { "language", "en" } }).status, 200);
    QMap<QString, QString> tokens;
    for (const SmtpSink::Message& message : deliveredMessages(3)) {
        const QRegularExpressionMatch link
            = QRegularExpression(R"(/reset\?token=([A-Za-z0-9_%-]+)&)").match(message.body());
        ASSERT_TRUE(link.hasMatch()) << message.body().toStdString();
        // Keyed by the recipient as the mail spells it, so the comparison of keys below also
        // checks that Rita's mail went to her stored spelling and not to the one in the request.
        tokens.insert(message.recipients.value(0), QUrl::fromPercentEncoding(link.captured(1).toLatin1()));
    }
    ASSERT_EQ(tokens.keys(), QStringList({ "Rita@Example.com", "sam@example.com", "tom@example.com" }));
    const QString live = tokens.value("Rita@Example.com");
    // Spends Sam's link to get a used token for the cases below. It also sets the password that
    // must still work at the end of the test.
    ASSERT_EQ(
        form(m_second->port(), "/reset",
            { { "token", tokens.value("sam@example.com") }, { "password", "sam-secret" }, { "confirm", "sam-secret" } })
            .status,
        200);
    // Moves the expiry far into the past directly in the database, so the test gets an expired
    // link without waiting for one.
    PgTestSupport::sql("UPDATE password_resets SET expires_ms = 1 WHERE uid = '" + tom.uid.toStdString() + "'");

    const QByteArray usernameField
        = "<input type=\"email\" name=\"username\" autocomplete=\"username\" value=\"Rita@Example.com\" readonly>";
    const QByteArray badLink = "This link is not valid, was already used or has expired.";
    const struct {
        const char* name;
        QString token;
        bool usable;
    } cases[] = {
        { "live", live, true },
        { "spent", tokens.value("sam@example.com"), false },
        { "expired", tokens.value("tom@example.com"), false },
        { "made-up", "made-up", false },
    };
    // The page is asked for in English because the expected texts are English. Each text is
    // checked both ways: a usable link must not show the refusal, and a refused one must not show
    // a password field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply page = ServerTestClient::request(
            m_first->port(), "GET", "/reset?lang=en&token=" + QString::fromLatin1(QUrl::toPercentEncoding(c.token)));
        EXPECT_EQ(page.status, c.usable ? 200 : 400);
        EXPECT_EQ(page.body.contains(badLink), !c.usable) << page.body.constData();
        EXPECT_EQ(page.body.contains("name=\"password\""), c.usable) << page.body.constData();
        if (c.usable) {
            EXPECT_TRUE(page.body.contains(
                "This sets a new password for the Quibly account <strong>Rita@Example.com</strong>."))
                << page.body.constData();
            EXPECT_TRUE(page.body.contains(usernameField)) << page.body.constData();
            // The field comes before the passwords it names the account of.
            EXPECT_LT(page.body.indexOf(usernameField), page.body.indexOf("autocomplete=\"new-password\""));
        } else {
            // Not even the field's name may appear, so a dead link does not tell whose account it
            // was for.
            EXPECT_FALSE(page.body.contains("username")) << page.body.constData();
        }
    }

    // Opened, the live link still works. A form sent back again names the account too; the
    // username sent with it is someone else's, and changes nothing about whose password is set.
    const QList<std::pair<QString, QString>> fields
        = { { "token", live }, { "lang", "en" }, { "username", "sam@example.com" } };
    // The mismatch comes first because it must not spend the token: the next form sends the same
    // one and has to succeed.
    const Reply mismatch = form(m_second->port(), "/reset",
        fields + QList<std::pair<QString, QString>> { { "password", "rita-secret" }, { "confirm", "rita-other" } });
    EXPECT_EQ(mismatch.status, 400);
    EXPECT_TRUE(mismatch.body.contains("The two passwords are not the same.")) << mismatch.body.constData();
    EXPECT_TRUE(mismatch.body.contains(usernameField)) << mismatch.body.constData();
    const Reply changed = form(m_second->port(), "/reset",
        fields + QList<std::pair<QString, QString>> { { "password", "rita-secret" }, { "confirm", "rita-secret" } });
    EXPECT_EQ(changed.status, 200) << changed.body.constData();
    const auto signIn = [&](const char* email, const char* password) {
        return m_first->post("/v1/auth/sign-in", { { "email", email }, { "password", password } });
    };
    EXPECT_EQ(signIn("rita@example.com", "rita-secret").status, 200);
    // If the posted username had chosen the account, Rita's new password would open Sam's. It must
    // not, and Sam's own password must still work.
    EXPECT_EQ(signIn("sam@example.com", "rita-secret").errorCode(), CloudError::wrongPassword);
    EXPECT_EQ(signIn("sam@example.com", "sam-secret").status, 200);
}

TEST_F(ServerMailTest, theResetPageEscapesTheAddressItNamesAndRefusesUnknownTokens)
{
    // A made-up link shows nothing of itself; the address a real one names is escaped.
    const Reply page
        = ServerTestClient::request(m_first->port(), "GET", "/reset?token=%22%3E%3Cscript%3Ex%3C%2Fscript%3E");
    EXPECT_EQ(page.status, 400);
    // The decoded token holds a script tag. The check looks for the bare word, so it also fails if
    // the page repeats the token in escaped form.
    EXPECT_FALSE(page.body.contains("script")) << page.body.constData();
    signUp(*m_first, "tom&jerry@example.com");
    ASSERT_EQ(m_first->post("/v1/auth/password-reset", { { "email", "tom&jerry@example.com" } }).status, 200);
    const QList<SmtpSink::Message> messages = deliveredMessages(1);
    ASSERT_EQ(messages.size(), 1);
    // The request named no language, so the link must carry the Japanese default. The pattern
    // leaves out the host, so the whole match can be used as the request target.
    const QRegularExpressionMatch link
        = QRegularExpression(R"(/reset\?token=[A-Za-z0-9_%-]+&lang=ja)").match(messages.first().body());
    ASSERT_TRUE(link.hasMatch()) << messages.first().body().toStdString();
    const Reply named = ServerTestClient::request(m_first->port(), "GET", link.captured(0));
    EXPECT_EQ(named.status, 200);
    EXPECT_TRUE(named.body.contains("<strong>tom&amp;jerry@example.com</strong>")) << named.body.constData();
    EXPECT_TRUE(named.body.contains("value=\"tom&amp;jerry@example.com\"")) << named.body.constData();
    // The escaped form has "amp;" between the ampersand and the second name, so this matches only
    // an unescaped copy, wherever it is on the page.
    EXPECT_FALSE(named.body.contains("tom&jerry")) << named.body.constData();

    EXPECT_EQ(ServerTestClient::request(m_first->port(), "GET", "/reset").status, 400);
    // The two passwords agree and are long enough, which leaves the token as the only reason to
    // refuse.
    const Reply unknown = form(
        m_first->port(), "/reset", { { "token", "made-up" }, { "password", "secret1" }, { "confirm", "secret1" } });
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(unknown.body.contains("このリンクは無効")) << unknown.body.constData(); // Japanese without a language
}

} // namespace

TEST(ServerWithoutMailTest, hasNoResetPage)
{
    // Built without mail settings, unlike the fixture's servers. With mail on, a bad token gets
    // 400 from the page; the 404 here shows that the page itself does not exist.
    const TestServer server;
    EXPECT_EQ(ServerTestClient::request(server.port(), "GET", "/reset?token=abc").status, 404);
}
