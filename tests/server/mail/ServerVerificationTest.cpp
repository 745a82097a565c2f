// quibly-server verifying e-mail addresses, with the test's SMTP sink as the relay: sign-up mails
// a link whose page verifies the address once, and an invitation is accepted only from a
// verified address; each refused accept mails a new link, up to the hourly limit.
#include "support/cloud/RulesWorld.h"
#include "support/server/ServerTestSupport.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "common/LocalizationService.h"
#include "server/mail/VerificationMail.h"
#include "services/InvitationError.h"
#include "services/InvitationService.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using cloud::CloudError;
using namespace ServerTestSupport;
using namespace RulesTest;
using ServerTestClient::Reply;

namespace {

// The fixture's hourly limit: the sign-up mail and two resends.
constexpr int mailsPerHour = 3;

class ServerVerificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
        MailSettings mail { loopbackRelay(m_sink.port()) };
        // No pause between mails: the tests count them, not the minutes between them.
        mail.verificationLimit = { std::chrono::seconds(0), mailsPerHour };
        m_server = std::make_unique<TestServer>(
            roomyLimits(), TestServer::Database::fresh, cloud::local::AccessRules::Mode::app, mail);
    }

    void TearDown() override { LocalizationService::shared().setCurrentLanguage(m_language); }

    // An account signed up by the app in that interface language, with its user document.
    Account signUp(const QString& email, AppLanguage language)
    {
        LocalizationService::shared().setCurrentLanguage(language);
        auto client = CloudTestSupport::remoteClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port())));
        const QString uid = TestUtils::await(client->auth().createUser(email, QStringLiteral("secret1"))).uid;
        TestUtils::await(client->db().setDocument(users, uid, UserData(uid, email).encode()));
        return { client, uid, email };
    }

    // The verification links mailed to `to`, oldest first, once at least `expected` arrived and
    // nothing is left to send (so a count is final).
    QStringList verificationLinks(const QString& to, AppLanguage language, int expected)
    {
        const auto mine = [&] {
            QStringList links;
            static const QRegularExpression link(R"(https://quibly\.example(/verify\?token=[A-Za-z0-9_%-]+&lang=\w+))");
            for (const SmtpSink::Message& message : m_sink.messages()) {
                if (message.recipients == QStringList { to }
                    && message.subject() == VerificationMail::subject(language))
                    links.append(link.match(message.body()).captured(1));
            }
            return links;
        };
        EXPECT_TRUE(TestUtils::waitUntil([&] { return mine().size() >= expected; }, 30000));
        EXPECT_TRUE(mailSettled());
        return mine();
    }

    Reply confirm(const QString& token, const QString& language = QStringLiteral("en"),
        const QString& password = QStringLiteral("secret1"))
    {
        const QByteArray body = "token=" + QUrl::toPercentEncoding(token) + "&lang=" + language.toLatin1()
            + "&password=" + QUrl::toPercentEncoding(password);
        return ServerTestClient::request(
            m_server->port(), "POST", "/verify", body, {}, "application/x-www-form-urlencoded");
    }

    static QString tokenOf(const QString& link)
    {
        return QUrlQuery(QUrl(link).query()).queryItemValue("token", QUrl::FullyDecoded);
    }

    SmtpSink m_sink;
    std::unique_ptr<TestServer> m_server;
    AppLanguage m_language = LocalizationService::shared().currentLanguage();
};

TEST_F(ServerVerificationTest, signUpMailsALinkWhosePageVerifiesTheAddressOnce)
{
    signUp("Ann@example.com", AppLanguage::english);
    const QStringList links = verificationLinks("Ann@example.com", AppLanguage::english, 1);
    ASSERT_EQ(links.size(), 1);
    ASSERT_TRUE(links.first().endsWith("&lang=en")) << links.first().toStdString();
    const QString token = tokenOf(links.first());

    // Opening the link only shows the address and asks for the password (a mail scanner's visit
    // spends nothing).
    for (int visit = 0; visit < 2; ++visit) {
        const Reply page = ServerTestClient::request(m_server->port(), "GET", links.first());
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.contains(("name=\"token\" value=\"" + token + "\"").toUtf8())) << page.body.constData();
        EXPECT_TRUE(page.body.contains("<strong>Ann@example.com</strong>")) << page.body.constData();
        EXPECT_TRUE(page.body.contains("name=\"password\"")) << page.body.constData();
        // A password manager learns which account the password is for.
        EXPECT_TRUE(page.body.contains(
            "<input type=\"email\" name=\"username\" autocomplete=\"username\" value=\"Ann@example.com\" readonly>"))
            << page.body.constData();
        EXPECT_TRUE(page.body.contains("autocomplete=\"current-password\"")) << page.body.constData();
    }

    struct Attempt {
        QString token;
        QString password;
        int status;
        const char* shows;
    };
    const Attempt attempts[] = {
        { "made-up", "secret1", 400, "This link is not valid, was already used or has expired." },
        { token, "", 400, "The password is not this account's." },
        { token, "guess", 400, "The password is not this account's." },
        { token, "secret1", 200, "Your e-mail address is confirmed." },
        { token, "secret1", 400, "This link is not valid, was already used or has expired." },
    };
    for (const Attempt& attempt : attempts) {
        const Reply reply = confirm(attempt.token, QStringLiteral("en"), attempt.password);
        EXPECT_EQ(reply.status, attempt.status) << attempt.shows;
        EXPECT_TRUE(reply.body.contains(attempt.shows)) << reply.body.constData();
    }
}

TEST_F(ServerVerificationTest, theVerifyPageEscapesWhatTheLinkCarries)
{
    // A made-up link shows nothing of itself; the address a real one names is escaped.
    const Reply page
        = ServerTestClient::request(m_server->port(), "GET", "/verify?token=%22%3E%3Cscript%3Ex%3C%2Fscript%3E");
    EXPECT_EQ(page.status, 400);
    EXPECT_FALSE(page.body.contains("script"));
    signUp("tom&jerry@example.com", AppLanguage::english);
    const QStringList links = verificationLinks("tom&jerry@example.com", AppLanguage::english, 1);
    ASSERT_EQ(links.size(), 1);
    const Reply named = ServerTestClient::request(m_server->port(), "GET", links.first());
    EXPECT_EQ(named.status, 200);
    EXPECT_TRUE(named.body.contains("<strong>tom&amp;jerry@example.com</strong>")) << named.body.constData();
    EXPECT_TRUE(named.body.contains("name=\"username\" autocomplete=\"username\" value=\"tom&amp;jerry@example.com\""))
        << named.body.constData();
    EXPECT_FALSE(named.body.contains("tom&jerry"));
    EXPECT_EQ(ServerTestClient::request(m_server->port(), "GET", "/verify").status, 400);
    const Reply unknown = confirm("made-up", {});
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(unknown.body.contains("このリンクは無効")) << unknown.body.constData(); // Japanese without a language
}

TEST_F(ServerVerificationTest, anInvitationIsAcceptedOnlyFromAVerifiedAddress)
{
    // Only a confirmed address may invite.
    const Account admin = signUp("admin@example.com", AppLanguage::japanese);
    const QString adminLink = verificationLinks("admin@example.com", AppLanguage::japanese, 1).value(0);
    ASSERT_EQ(confirm(tokenOf(adminLink)).status, 200);
    const QString teamId = newRecordId();
    TestUtils::await(admin.db().commit(Batch::teamCreation(teamId, admin.uid)));
    const InvitationData invitation = InvitationData::create(
        newRecordId(), "taken@example.com", teamId, admin.uid, TeamRole::member, QDateTime::currentDateTime());
    TestUtils::await(admin.db().commit(Batch::invitation(invitation)));

    // Whoever signs up with the invited address first has proved nothing yet.
    const Account invitee = signUp("taken@example.com", AppLanguage::english);
    InvitationService service(*invitee.client);
    service.setUserDataProvider([&] { return std::optional(UserData(invitee.uid, invitee.email)); });

    try {
        TestUtils::await(
            invitee.db().commit(Batch::acceptance(invitation.invitationId, teamId, invitee.uid, TeamRole::member)));
        ADD_FAILURE() << "the accept was not refused";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code(), CloudError::failedPrecondition);
        EXPECT_EQ(error.userInfo().value(CloudError::failureReasonKey), cloud::BackendNames::emailNotVerifiedReason);
    }
    EXPECT_EQ(verificationLinks("taken@example.com", AppLanguage::english, 2).size(), 2);

    // The app says so in its own words; each refusal mails a new link, but not beyond the hour's limit.
    for (const int mails : { mailsPerHour, mailsPerHour }) {
        try {
            TestUtils::await(service.acceptInvitation(invitation));
            ADD_FAILURE() << "the accept was not refused";
        } catch (const InvitationError& error) {
            EXPECT_EQ(error.value(), InvitationError::Case::emailNotVerified);
            EXPECT_TRUE(error.localizedDescription().contains("We sent you a confirmation e-mail"));
            EXPECT_EQ(service.errorMessageText(), error.localizedDescription());
        }
        EXPECT_EQ(verificationLinks("taken@example.com", AppLanguage::english, mails).size(), mails);
    }
    EXPECT_EQ(
        confirm(tokenOf(verificationLinks("taken@example.com", AppLanguage::english, mailsPerHour).last())).status,
        200);

    TestUtils::await(service.acceptInvitation(invitation));
    const std::optional<TeamData> joined
        = TeamData::decode(TestUtils::await(invitee.db().getDocument(teams, teamId)).data);
    ASSERT_TRUE(joined.has_value());
    EXPECT_TRUE(joined->memberIds.contains(invitee.uid));
}

} // namespace

// Without a relay no address can be confirmed: there is no page, and accounts count as confirmed
// (AccessRulesPostgresTest accepts invitations on such a server).
TEST(ServerWithoutMailTest, hasNoVerifyPage)
{
    const TestServer server;
    EXPECT_EQ(ServerTestClient::request(server.port(), "GET", "/verify?token=abc").status, 404);
}
