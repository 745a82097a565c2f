// The delivery worker end to end: "mail" documents in PostgreSQL, two server instances each
// with its worker, and a local SMTP relay (the test sink) that accepts or refuses.
#include "support/server/PgTestSupport.h"

#include "server/mail/MailWorker.h"
#include "server/mail/PasswordResetMail.h"
#include "server/mail/PgMailOutbox.h"
#include "server/store/PgChangeFeed.h"
#include "server/store/PgDocumentStore.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <QMap>

#include <atomic>

using namespace cloud;
using server::PgMailOutbox;
using State = PgMailOutbox::Delivery::State;

namespace {

// Runs real workers against PostgreSQL and a local SMTP sink. A test stores a "mail" document and
// the worker is woken by a change feed, by a direct wake() or by its own start; it then sends
// through the sink and records the outcome. The tests read both ends: the sink shows what was
// accepted, the outbox shows what was recorded. A message can reach the sink before its outcome is
// written, so most checks of a recorded state wait for the attempt to settle first.
const QString sender = QStringLiteral("noreply@quibly.example");

ValueMap mailTo(const QString& to, const QString& subject = QStringLiteral("Hello"))
{
    return PgTestSupport::mailDocument(to, subject, QStringLiteral("Body for ") + to);
}

// The fixture's connection serves the test's own reads and writes. Workers are given only the
// database URL, as a separate server instance would be.
class MailWorkerTest : public PgTestSupport::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so it has to be checked here
        // before the connection is used.
        if (IsSkipped())
            return;
        m_documents = std::make_unique<server::PgDocumentStore>(*m_connection);
        m_outbox = std::make_unique<PgMailOutbox>(*m_connection);
    }

    SmtpRelaySettings relay() const
    {
        SmtpRelaySettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = m_sink.port();
        settings.security = SmtpRelaySettings::Security::none;
        settings.sender = sender;
        return settings;
    }

    // A worker that looks only when woken (or after a minute): what it sends in a test came
    // through a wake-up.
    std::unique_ptr<server::MailWorker> startWorker()
    {
        server::MailWorker::Options options;
        options.pollInterval = std::chrono::minutes(1);
        options.timeouts = { std::chrono::seconds(5), std::chrono::seconds(10) };
        return std::make_unique<server::MailWorker>(PgTestSupport::databaseUrl(), relay(), options);
    }

    // Waits until the message's attempt number `attempts` has ended.
    std::optional<PgMailOutbox::Delivery> settled(const QString& id, int attempts = 1)
    {
        // Holds the last state read, and is returned even when the wait times out, so callers
        // still have to check the state.
        std::optional<PgMailOutbox::Delivery> delivery;
        TestUtils::waitUntil(
            [&] {
                delivery = m_outbox->delivery(id);
                // The count alone is not enough, because an attempt in the state sending has not
                // ended. Queued does count as ended here: that is where a temporary refusal leaves
                // the message.
                return delivery && delivery->attempts >= attempts && delivery->state != State::sending;
            },
            20000);
        return delivery;
    }

    SmtpSink m_sink;
    std::unique_ptr<server::PgDocumentStore> m_documents;
    std::unique_ptr<PgMailOutbox> m_outbox;
};

TEST_F(MailWorkerTest, twoInstancesDeliverEveryQueuedMailExactlyOnce)
{
    // Each instance's worker hears of new mail through its own change feed.
    const std::unique_ptr<server::MailWorker> first = startWorker();
    const std::unique_ptr<server::MailWorker> second = startWorker();
    std::atomic<int> listening = 0;
    // The feeds are declared after the workers and the counter their callbacks capture, so they
    // are destroyed first and no callback outlives what it uses.
    server::PgChangeFeed firstFeed(
        PgTestSupport::databaseUrl(), [&](const server::ChangeNotice& notice) { first->notice(notice); },
        [&] { ++listening; });
    server::PgChangeFeed secondFeed(
        PgTestSupport::databaseUrl(), [&](const server::ChangeNotice& notice) { second->notice(notice); },
        [&] { ++listening; });
    // Mail stored before a feed listens could go unnoticed, and the one-minute poll is longer than
    // the 30 seconds allowed below.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return listening == 2; }, 20000));

    constexpr int count = 24;
    for (int i = 0; i < count; ++i)
        m_documents->store("mail", QStringLiteral("m%1").arg(i), mailTo(QStringLiteral("user%1@example.com").arg(i)));
    m_documents->store("mail", "reset",
        makePasswordResetMail("ann@example.com", AppLanguage::english, "https://quibly.example/reset?t=abc"));

    // 24 plain mails and the reset mail make 25. This waits only for the sink; the recorded states
    // are awaited separately after it.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return m_sink.messages().size() >= count + 1; }, 30000));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(settled(QStringLiteral("m%1").arg(i))->state, State::sent) << i;
    EXPECT_EQ(settled("reset")->state, State::sent);

    QMap<QString, int> received;
    for (const SmtpSink::Message& message : m_sink.messages()) {
        EXPECT_EQ(message.from, sender);
        ASSERT_EQ(message.recipients.size(), 1);
        ++received[message.recipients.first()];
    }
    // Each mail has its own address, so 25 distinct recipients prove that none is missing, and a
    // count of 1 for each proves that none was sent twice.
    EXPECT_EQ(received.size(), count + 1);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    // One copy is kept because the iterators and the later reads through reset must all refer to
    // the same list.
    const QList<SmtpSink::Message> messages = m_sink.messages();
    const auto reset = std::find_if(messages.cbegin(), messages.cend(),
        [](const SmtpSink::Message& message) { return message.recipients == QStringList { "ann@example.com" }; });
    ASSERT_NE(reset, messages.cend());
    EXPECT_EQ(reset->subject(), "Reset your Quibly password");
    EXPECT_TRUE(reset->body().contains("https://quibly.example/reset?t=abc"));
    // Sent: the link is no longer kept with the mail.
    const std::optional<cloud::ValueMap> kept = m_documents->load("mail", "reset");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->contains("message"));
    // An ordinary mail keeps its message after sending; only the reset mail is expected to lose
    // it.
    EXPECT_TRUE(m_documents->load("mail", "m0")->contains("message"));
}

TEST_F(MailWorkerTest, theRelaysRefusalDecidesBetweenLaterAndFailed)
{
    struct Case {
        const char* name;
        SmtpSink::Stage stage;
        QByteArray reply;
        ValueMap document;
        State state;
        QString answer;
    };
    // The last case sets no refusal at the relay, yet the mail must fail on its first attempt. Its
    // empty answer means that the exact text is left open, but some reason must be recorded.
    const Case cases[] = {
        { "4xx at RCPT", SmtpSink::Stage::rcpt, "450 4.2.1 Mailbox busy, try later", mailTo("a@example.com"),
            State::queued, "450 4.2.1 Mailbox busy, try later" },
        { "5xx after DATA", SmtpSink::Stage::data, "554 5.7.1 Message refused as spam", mailTo("b@example.com"),
            State::failed, "554 5.7.1 Message refused as spam" },
        { "two recipients", SmtpSink::Stage::rcpt, {}, mailTo("c@example.com, d@example.com"), State::failed, {} },
    };
    const std::unique_ptr<server::MailWorker> worker = startWorker();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString id = QString::fromLatin1(test.name);
        m_sink.refuseAt(test.stage, test.reply);
        // Taken before the mail is stored, so it is a lower bound for the attempt's time: a first
        // retry is due at least 60 seconds after it.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        m_documents->store("mail", id, test.document);
        // No change feed runs in this test, so the worker has to be woken by hand.
        worker->wake();
        const std::optional<PgMailOutbox::Delivery> delivery = settled(id);
        ASSERT_TRUE(delivery.has_value());
        EXPECT_EQ(delivery->state, test.state);
        EXPECT_EQ(delivery->attempts, 1);
        EXPECT_FALSE(delivery->sentAt.isValid());
        if (!test.answer.isEmpty()) {
            EXPECT_EQ(delivery->answer, test.answer);
        } else {
            EXPECT_FALSE(delivery->answer.isEmpty());
        }
        if (test.state == State::queued) {
            EXPECT_GE(delivery->nextAttemptAt, before.addSecs(60));
        }
        // Holds for the later cases too: the mail from the first case is waiting for its retry and
        // must not slip out early.
        EXPECT_TRUE(m_sink.messages().isEmpty());
        // An empty reply lifts the refusal, so it cannot affect the next case or the retry after
        // the loop.
        m_sink.refuseAt(test.stage, {});
    }

    // Once the retry is due, the message that met a busy relay goes out.
    PgTestSupport::sql("UPDATE mail_delivery SET next_attempt_ms = 0 WHERE id = '4xx at RCPT'");
    worker->wake();
    // Asks for attempt 2, since the first attempt has already settled and would satisfy the
    // default at once.
    const std::optional<PgMailOutbox::Delivery> retried = settled("4xx at RCPT", 2);
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(retried->state, State::sent);
    EXPECT_TRUE(retried->sentAt.isValid());
    ASSERT_EQ(m_sink.messages().size(), 1);
    EXPECT_EQ(m_sink.messages().first().recipients, QStringList { "a@example.com" });
}

TEST_F(MailWorkerTest, aDeliveryIsRecordedAtTheRelaysAnswerBeforeItsGoodbye)
{
    // A relay slow to answer QUIT (or an instance that dies then) must not leave a delivered
    // message looking unsent: it would go again after its lease.
    m_sink.pauseAt(SmtpSink::Pause::beforeQuitReply);
    const std::unique_ptr<server::MailWorker> worker = startWorker();
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    worker->wake();
    // The sink is now holding back its reply to QUIT, so the state read next was recorded while
    // the session was still open.
    ASSERT_TRUE(TestUtils::waitUntil([&] { return m_sink.pauses() == 1; }, 20000));
    const std::optional<PgMailOutbox::Delivery> delivery = m_outbox->delivery("m1");
    ASSERT_TRUE(delivery.has_value());
    EXPECT_EQ(delivery->state, State::sent);
    EXPECT_TRUE(delivery->answer.startsWith("250")) << delivery->answer.toStdString();
    // Lets the held reply go before the worker is destroyed at the end of the test.
    m_sink.release();
}

TEST_F(MailWorkerTest, aStartingWorkerSendsWhatWasQueuedBefore)
{
    m_documents->store("mail", "early", mailTo("early@example.com"));
    // Neither a feed nor wake() is used, and the poll interval exceeds the 20-second wait, so the
    // worker has to look for due mail as it starts.
    const std::unique_ptr<server::MailWorker> worker = startWorker();
    EXPECT_EQ(settled("early")->state, State::sent);
    EXPECT_EQ(m_sink.messages().size(), 1);
}

} // namespace
