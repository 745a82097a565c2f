// Delivery through a real SMTP exchange with the loopback sink: the queued documents of the
// app arrive once with recipient, subject and body; the relay's refusals become temporary or
// permanent failures carrying its own answer.

#include "server/mail/SmtpSender.h"
#include "cloud/local/DissolutionNotice.h"
#include "server/mail/QueuedMail.h"
#include "services/InvitationEmail.h"
#include "support/smtp/SmtpSink.h"

#include <gtest/gtest.h>

#include <QTcpServer>

namespace {

const QString sender = QStringLiteral("noreply@quibly.example");

// Fills the fields directly instead of going through fromValues. User and password stay unset, so
// tests that need a login add them.
SmtpRelaySettings relay(quint16 port)
{
    SmtpRelaySettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.security = SmtpRelaySettings::Security::none;
    settings.sender = sender;
    return settings;
}

MailMessage message(const QString& to = QStringLiteral("member@example.com"))
{
    return MailMessage::create(
        sender, to, QStringLiteral("Hello"), QStringLiteral("Body"), QDateTime::currentDateTimeUtc());
}

} // namespace

TEST(SmtpSender, QueuedDocumentsArriveOnceWithRecipientSubjectAndBothBodies)
{
    SmtpSink sink;
    const SmtpSender smtp(relay(sink.port()));
    const QDateTime expiry(QDate(2027, 1, 1), QTime(0, 0));
    // Made by the functions that build the app's own mails, one per language, so that non-ASCII
    // subjects and bodies go through the exchange as well.
    const QList<cloud::ValueMap> documents = {
        cloud::local::makeDissolutionNoticeMail("en@example.com", "team-1", "Blue", AppLanguage::english),
        cloud::local::makeDissolutionNoticeMail("zh@example.com", "team-2", "蓝队", AppLanguage::chinese),
        makeInvitationMail(
            "ja@example.com", "青チーム <b>", QStringLiteral("admin@example.com"), TeamRole::member, expiry),
    };
    // Sent one after the other, each send returning its result before the next begins; the
    // comparison by index below relies on that order.
    for (const cloud::ValueMap& document : documents) {
        const MailSendResult result
            = smtp.send(QueuedMail::toMessage(document, sender, QDateTime::currentDateTimeUtc()));
        EXPECT_TRUE(result.isSent()) << result.answer.toStdString();
        EXPECT_EQ(result.replyCode, 250);
    }

    const QList<SmtpSink::Message> received = sink.messages();
    // Must stop the test on a mismatch, since the loop indexes received by the position in
    // documents. Equal sizes also show that nothing was delivered twice.
    ASSERT_EQ(received.size(), documents.size());
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const cloud::ValueMap expected = *cloud::valueAt(documents[i], "message").map();
        const QString to = *cloud::valueAt(documents[i], "to").string();
        SCOPED_TRACE(to.toStdString());
        EXPECT_EQ(received[i].from, sender);
        EXPECT_EQ(received[i].recipients, QStringList { to });
        EXPECT_EQ(QString::fromUtf8(received[i].header("To")), to);
        EXPECT_EQ(received[i].subject(), *cloud::valueAt(expected, "subject").string());
        // The documents separate lines with \n, but SMTP carries them as \r\n. The QString copy is
        // needed because replace changes the string it is called on.
        EXPECT_EQ(received[i].body(), QString(*cloud::valueAt(expected, "text").string()).replace("\n", "\r\n"));
        EXPECT_EQ(received[i].html(), QString(*cloud::valueAt(expected, "html").string()).replace("\n", "\r\n"));
    }
    // The loop compares each mail with its own document and would not notice a team name missing
    // from both. These two checks tie the result to the input: the name is there, and its <b>
    // arrives as text, not as markup.
    EXPECT_TRUE(received[1].subject().contains(QStringLiteral("蓝队")));
    EXPECT_TRUE(received[2].html().contains(QStringLiteral("青チーム &lt;b&gt;")));
}

TEST(SmtpSender, RelayRefusalsKeepTheRelaysAnswer)
{
    struct Case {
        const char* name;
        SmtpSink::Stage stage;
        QByteArray reply;
        MailSendResult::Outcome outcome;
        int code;
    };
    // A refusal at RCPT concerns the recipient, before any content is sent; one at DATA concerns
    // the message. At both stages the first digit decides: 450 and 451 are temporary, 550 and 554
    // permanent.
    const QList<Case> cases = {
        { "4xx at RCPT", SmtpSink::Stage::rcpt, "450 4.2.1 Mailbox busy, try later",
            MailSendResult::Outcome::temporaryFailure, 450 },
        { "5xx at RCPT", SmtpSink::Stage::rcpt, "550 5.1.1 No such user here",
            MailSendResult::Outcome::permanentFailure, 550 },
        { "4xx after DATA", SmtpSink::Stage::data, "451 4.3.0 Queue full", MailSendResult::Outcome::temporaryFailure,
            451 },
        { "5xx after DATA", SmtpSink::Stage::data, "554 5.7.1 Message refused as spam",
            MailSendResult::Outcome::permanentFailure, 554 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SmtpSink sink;
        sink.refuseAt(test.stage, test.reply);
        const MailSendResult result = SmtpSender(relay(sink.port())).send(message());
        EXPECT_EQ(result.outcome, test.outcome);
        EXPECT_EQ(result.replyCode, test.code);
        // The whole reply is kept, with its code and enhanced status, not just the text for
        // people.
        EXPECT_EQ(result.answer, QString::fromLatin1(test.reply));
        EXPECT_TRUE(sink.messages().isEmpty());

        // An empty reply lifts the refusal. The same sink then takes a message, and a count of
        // exactly 1 shows that the refused attempt left nothing behind.
        sink.refuseAt(test.stage, {});
        EXPECT_TRUE(SmtpSender(relay(sink.port())).send(message()).isSent());
        EXPECT_EQ(sink.messages().size(), 1);
    }
}

TEST(SmtpSender, NoRelayOrASilentOneIsATemporaryFailure)
{
    // The probe lets the system pick a free port and gives it up at the end of the block, so the
    // number is valid but nothing listens on it.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const MailSendResult refused = SmtpSender(relay(closedPort)).send(message());
    EXPECT_EQ(refused.outcome, MailSendResult::Outcome::temporaryFailure);
    // No reply ever came, so the code is 0; the answer still has to say something about the
    // failure.
    EXPECT_EQ(refused.replyCode, 0);
    EXPECT_FALSE(refused.answer.isEmpty());

    // This relay accepts the connection but does not speak. The short limits passed to the sender
    // keep the test from waiting for the default ones.
    SmtpSink silent;
    silent.setSilent(true);
    const MailSendResult timedOut
        = SmtpSender(relay(silent.port()), { std::chrono::milliseconds(500), std::chrono::milliseconds(500) })
              .send(message());
    EXPECT_EQ(timedOut.outcome, MailSendResult::Outcome::temporaryFailure);
    EXPECT_TRUE(silent.messages().isEmpty());
}

TEST(SmtpSender, CredentialsReachTheRelay)
{
    SmtpSink sink;
    SmtpRelaySettings settings = relay(sink.port());
    settings.user = QStringLiteral("mailer");
    // The ä shows that the credentials keep their characters on the way through the login.
    settings.password = QStringLiteral("pässword");
    EXPECT_TRUE(SmtpSender(settings).send(message()).isSent());
    EXPECT_EQ(sink.logins(), QStringList { QStringLiteral("mailer:pässword") });
}

TEST(SmtpSender, RequiredEncryptionIsNeverSkipped)
{
    // The sink speaks plain SMTP only and offers no STARTTLS: neither the message nor the
    // credentials may reach it.
    for (const SmtpRelaySettings::Security security :
        { SmtpRelaySettings::Security::startTls, SmtpRelaySettings::Security::tls }) {
        SCOPED_TRACE(int(security));
        SmtpSink sink;
        SmtpRelaySettings settings = relay(sink.port());
        settings.security = security;
        settings.user = QStringLiteral("mailer");
        settings.password = QStringLiteral("secret");
        // The limits bound the attempt, as a TLS client and a plain server may not understand each
        // other's silence. How it fails is left open; what counts is that nothing was handed over
        // and that the answer does not repeat the password.
        const MailSendResult result
            = SmtpSender(settings, { std::chrono::milliseconds(2000), std::chrono::milliseconds(5000) })
                  .send(message());
        EXPECT_FALSE(result.isSent());
        EXPECT_FALSE(result.answer.contains(QStringLiteral("secret")));
        EXPECT_TRUE(sink.messages().isEmpty());
        EXPECT_TRUE(sink.logins().isEmpty());
    }
}

TEST(SmtpSender, RepliesAreClassifiedByTheirFirstDigit)
{
    // 452 and 552 differ only in the first digit, yet one is worth another try and the other is
    // not. 0 stands for no reply at all and counts as temporary, as in the test without a relay.
    const QList<std::pair<int, MailSendResult::Outcome>> cases = {
        { 250, MailSendResult::Outcome::sent },
        { 421, MailSendResult::Outcome::temporaryFailure },
        { 452, MailSendResult::Outcome::temporaryFailure },
        { 0, MailSendResult::Outcome::temporaryFailure },
        { 535, MailSendResult::Outcome::permanentFailure },
        { 552, MailSendResult::Outcome::permanentFailure },
    };
    for (const auto& [code, outcome] : cases)
        EXPECT_EQ(SmtpSender::classify(code), outcome) << code;
}
