// After a relay outage an operator queues the failed mail again (--requeue-failed-mail): a
// confirmation or reset mail, whose link was dropped when it failed, goes out with a new link that
// works; a reset asked for more than an hour ago is refused with its reason; the relay's last
// answer stays until the next attempt.
#include "support/server/ServerTestSupport.h"

#include "server/mail/FailedMailCommand.h"
#include "server/mail/PgMailOutbox.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgEmailVerificationStore.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace ServerTestSupport;
using server::FailedMailCommand::Requeued;

namespace {

const QByteArray refusal = "554 5.7.1 Relay access denied";

// The token of the one link in the mail.
QString tokenIn(const SmtpSink::Message& message)
{
    const QRegularExpressionMatch link
        = QRegularExpression(R"(https://quibly\.example/(?:reset|verify)(\?token=[A-Za-z0-9_%-]+&lang=[a-z]+))")
              .match(message.body());
    return QUrlQuery(QUrl(link.captured(1)).query()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
}

class FailedMailRequeueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
        m_sink.refuseAt(SmtpSink::Stage::data, refusal);
        m_server = std::make_unique<TestServer>(roomyLimits(), TestServer::Database::fresh,
            cloud::local::AccessRules::Mode::app, MailSettings { loopbackRelay(m_sink.port()) });
        m_connection = std::make_unique<server::PgConnection>(databaseUrl().toStdString());
    }

    // Signs up (a confirmation mail) and asks for a reset (a reset mail); both fail for good.
    QString twoFailedLinkMails(const QString& email)
    {
        const QString token = m_server->signUp(email);
        EXPECT_EQ(m_server->post("/v1/auth/password-reset", { { "email", email }, { "language", "en" } }).status, 200);
        EXPECT_TRUE(mailSettled());
        return token;
    }

    QList<server::PgMailOutbox::FailedMail> failed() { return server::PgMailOutbox(*m_connection).failedMail(); }

    SmtpSink m_sink;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<server::PgConnection> m_connection;
};

TEST_F(FailedMailRequeueTest, confirmationAndResetMailsGoOutAgainWithLinksThatWork)
{
    twoFailedLinkMails(QStringLiteral("outage@example.com"));
    ASSERT_EQ(failed().size(), 2);
    for (const auto& mail : failed())
        EXPECT_EQ(mail.answer.toUtf8().left(refusal.size()), refusal);

    m_sink.refuseAt(SmtpSink::Stage::data, {});
    const QList<Requeued> requeued
        = server::FailedMailCommand::requeueFailed(*m_connection, QStringLiteral("https://quibly.example"));
    ASSERT_EQ(requeued.size(), 2);
    for (const Requeued& mail : requeued)
        EXPECT_TRUE(mail.queued) << mail.reason.toStdString();
    ASSERT_TRUE(mailSettled());
    EXPECT_TRUE(failed().isEmpty());
    const QList<SmtpSink::Message> messages = m_sink.messages();
    ASSERT_EQ(messages.size(), 2);
    server::PgEmailVerificationStore verifications(*m_connection);
    server::PgAccountStore accounts(*m_connection);
    int verified = 0;
    int resets = 0;
    for (const SmtpSink::Message& message : messages) {
        const QString token = tokenIn(message);
        ASSERT_FALSE(token.isEmpty()) << message.body().toStdString();
        if (message.body().contains(QLatin1String("/verify?"))) {
            EXPECT_FALSE(verifications.consume(token).isEmpty());
            ++verified;
        } else {
            EXPECT_TRUE(accounts.passwordResetUsable(token));
            EXPECT_TRUE(message.body().contains(QLatin1String("&lang=en")));
            ++resets;
        }
    }
    EXPECT_EQ(verified, 1);
    EXPECT_EQ(resets, 1);
}

TEST_F(FailedMailRequeueTest, aResetAskedForMoreThanAnHourAgoIsRefusedWithItsReason)
{
    twoFailedLinkMails(QStringLiteral("late@example.com"));
    m_sink.refuseAt(SmtpSink::Stage::data, {});
    // Both were queued two hours ago.
    pqxx::connection connection(databaseUrl().toStdString());
    pqxx::nontransaction(connection).exec("UPDATE mail_delivery SET queued_ms = queued_ms - 7200000");
    const QList<Requeued> requeued
        = server::FailedMailCommand::requeueFailed(*m_connection, QStringLiteral("https://quibly.example"));
    ASSERT_EQ(requeued.size(), 2);
    int refused = 0;
    for (const Requeued& mail : requeued) {
        if (!mail.queued) {
            ++refused;
            EXPECT_TRUE(mail.reason.contains(QLatin1String("expired"))) << mail.reason.toStdString();
        }
    }
    EXPECT_EQ(refused, 1);
    // The refused one stays failed, with the relay's answer; the confirmation went out.
    const QList<server::PgMailOutbox::FailedMail> left = failed();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().answer.toUtf8().startsWith(refusal));
    ASSERT_TRUE(mailSettled());
    EXPECT_EQ(m_sink.messages().size(), 1);
}

} // namespace
