// The outbox over the "mail" documents: what queues a message, one claim per message among
// instances, leases, recorded outcomes, and the per-team hourly limit.
#include "support/server/PgTestSupport.h"

#include "support/TestUtils.h"

#include "server/mail/PgMailOutbox.h"
#include "server/store/PgChangeFeed.h"
#include "server/store/PgDocumentStore.h"

#include <QTimeZone>

#include <future>
#include <mutex>

using namespace cloud;
using PgTestSupport::codeOf;
using server::PgMailOutbox;
using State = PgMailOutbox::Delivery::State;

namespace {

ValueMap mailTo(const QString& to)
{
    return PgTestSupport::mailDocument(to, QStringLiteral("Hello"), QStringLiteral("Body"));
}

class PgMailOutboxTest : public PgTestSupport::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        m_documents = std::make_unique<server::PgDocumentStore>(*m_connection);
        m_outbox = std::make_unique<PgMailOutbox>(*m_connection, [this] { return m_now; });
    }

    // Claims on a connection of their own, as another server instance.
    struct Instance {
        explicit Instance(PgMailOutboxTest& test)
            : connection(PgTestSupport::databaseUrl())
            , outbox(connection, [&test] { return test.m_now; })
        {
        }
        server::PgConnection connection;
        PgMailOutbox outbox;
    };

    // Ahead of the database's clock, which stamps new messages: whatever is queued is due.
    QDateTime m_now = QDateTime::currentDateTimeUtc().addSecs(1);
    std::unique_ptr<server::PgDocumentStore> m_documents;
    std::unique_ptr<PgMailOutbox> m_outbox;
};

TEST_F(PgMailOutboxTest, aNewMailDocumentIsQueuedOnceAndLeavesWithItsDocument)
{
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    m_documents->store("invitations", "m2", mailTo("bob@example.com"));
    ASSERT_TRUE(m_outbox->delivery("m1").has_value());
    EXPECT_EQ(m_outbox->delivery("m1")->state, State::queued);
    EXPECT_FALSE(m_outbox->delivery("m2").has_value());

    const std::optional<PgMailOutbox::Claimed> claimed = m_outbox->claimNext();
    ASSERT_TRUE(claimed.has_value());
    m_outbox->record(*claimed, { MailRetryPolicy::Decision::State::sent, {} }, "250 OK");
    // Writing the document again is no new message.
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    EXPECT_EQ(m_outbox->delivery("m1")->state, State::sent);
    EXPECT_FALSE(m_outbox->claimNext().has_value());

    m_documents->remove("mail", "m1");
    EXPECT_FALSE(m_outbox->delivery("m1").has_value());
    // A new document under the same id is a new message.
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    EXPECT_EQ(m_outbox->delivery("m1")->state, State::queued);
}

TEST_F(PgMailOutboxTest, recordingAnAttemptChangesNoDocumentAndNotifiesNoOne)
{
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    const qint64 version = m_documents->loadVersioned("mail", "m1")->version;
    std::mutex mutex;
    QStringList heard;
    bool listening = false;
    server::PgChangeFeed feed(
        PgTestSupport::databaseUrl(),
        [&](const server::ChangeNotice& notice) {
            std::lock_guard lock(mutex);
            heard.append(notice.collection + "/" + notice.id);
        },
        [&] {
            std::lock_guard lock(mutex);
            listening = true;
        });
    const auto snapshot = [&] {
        std::lock_guard lock(mutex);
        return std::make_pair(listening, heard);
    };
    ASSERT_TRUE(TestUtils::waitUntil([&] { return snapshot().first; }, 20000));

    const PgMailOutbox::Claimed claimed = m_outbox->claimNext().value();
    EXPECT_EQ(claimed.id, "m1");
    EXPECT_EQ(claimed.document, mailTo("ann@example.com"));
    EXPECT_EQ(claimed.attempt, 1);
    m_outbox->record(claimed, { MailRetryPolicy::Decision::State::retry, m_now.addSecs(60) }, "451 busy");
    EXPECT_EQ(m_documents->loadVersioned("mail", "m1")->version, version);

    // Notices arrive in commit order: once the marker is heard, any notice of the outbox's
    // writes would have been too.
    m_documents->store("markers", "after", {});
    ASSERT_TRUE(TestUtils::waitUntil([&] { return !snapshot().second.isEmpty(); }, 20000));
    EXPECT_EQ(snapshot().second, QStringList { "markers/after" });
}

TEST_F(PgMailOutboxTest, aMessageBeingClaimedIsSkippedByTheOtherInstance)
{
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    m_documents->store("mail", "m2", mailTo("bob@example.com"));
    Instance other(*this);

    // This instance's claim is not committed yet: the other one passes over the row instead of
    // waiting for it or taking it too.
    m_connection->begin();
    const QString first = m_outbox->claimNext().value().id;
    const std::optional<PgMailOutbox::Claimed> second = other.outbox.claimNext();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->id, first);
    m_connection->commit();

    EXPECT_FALSE(other.outbox.claimNext().has_value());
    EXPECT_FALSE(m_outbox->claimNext().has_value());
}

TEST_F(PgMailOutboxTest, aRetryIsDueAtItsTimeAndCountsTheAttempt)
{
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    const QDateTime retryAt = m_now.addSecs(300);
    m_outbox->record(
        m_outbox->claimNext().value(), { MailRetryPolicy::Decision::State::retry, retryAt }, "451 4.3.0 Queue full");
    const PgMailOutbox::Delivery waiting = m_outbox->delivery("m1").value();
    EXPECT_EQ(waiting.state, State::queued);
    EXPECT_EQ(waiting.attempts, 1);
    EXPECT_EQ(waiting.nextAttemptAt, retryAt);
    EXPECT_EQ(waiting.answer, "451 4.3.0 Queue full");
    EXPECT_EQ(m_outbox->nextDueAt(), retryAt);

    m_now = retryAt.addMSecs(-1);
    EXPECT_FALSE(m_outbox->claimNext().has_value());
    m_now = retryAt;
    const PgMailOutbox::Claimed again = m_outbox->claimNext().value();
    EXPECT_EQ(again.attempt, 2);
    m_outbox->record(again, { MailRetryPolicy::Decision::State::failed, {} }, "554 5.7.1 Refused");
    const PgMailOutbox::Delivery failed = m_outbox->delivery("m1").value();
    EXPECT_EQ(failed.state, State::failed);
    EXPECT_EQ(failed.answer, "554 5.7.1 Refused");
    EXPECT_FALSE(failed.sentAt.isValid());
    EXPECT_FALSE(m_outbox->nextDueAt().has_value());
}

// What an operator sees of mail that failed for good, and how it is given another round.
TEST_F(PgMailOutboxTest, failedMailIsListedAndQueuedAgainOnlyWhenAsked)
{
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    m_outbox->record(m_outbox->claimNext().value(), { MailRetryPolicy::Decision::State::failed, {} },
        "550 5.1.1 No such user\r\nhere");
    m_documents->store("mail", "m2", mailTo("bob@example.com"));
    EXPECT_TRUE(m_outbox->failedMail().size() == 1);
    const PgMailOutbox::FailedMail failed = m_outbox->failedMail().value(0);
    EXPECT_EQ(failed.id, "m1");
    EXPECT_EQ(failed.to, "ann@example.com");
    EXPECT_EQ(failed.attempts, 1);
    EXPECT_TRUE(failed.answer.startsWith("550 5.1.1"));

    EXPECT_EQ(m_outbox->requeueFailed(), 1);
    EXPECT_TRUE(m_outbox->failedMail().isEmpty());
    const PgMailOutbox::Delivery again = m_outbox->delivery("m1").value();
    EXPECT_EQ(again.state, State::queued);
    EXPECT_EQ(again.attempts, 0);
    // The relay's last answer stays until the next attempt's replaces it.
    EXPECT_TRUE(again.answer.startsWith("550 5.1.1"));
    // Queued and not yet tried (m2) is left as it was; nothing failed, nothing to queue.
    EXPECT_EQ(m_outbox->delivery("m2")->state, State::queued);
    EXPECT_EQ(m_outbox->requeueFailed(), 0);
    // The next worker takes both, the requeued one as a first attempt.
    QSet<QString> taken;
    for (int i = 0; i < 2; ++i) {
        const PgMailOutbox::Claimed claimed = m_outbox->claimNext().value();
        EXPECT_EQ(claimed.attempt, 1);
        taken.insert(claimed.id);
    }
    EXPECT_EQ(taken, (QSet<QString> { "m1", "m2" }));
}

TEST_F(PgMailOutboxTest, anAttemptWhoseLeaseRanOutIsTakenOverAndItsLateResultIgnored)
{
    m_documents->store("mail", "m1", mailTo("ann@example.com"));
    const PgMailOutbox::Claimed stalled = m_outbox->claimNext().value();
    Instance other(*this);
    m_now = m_now.addMSecs(PgMailOutbox::defaultLeaseMs - 1);
    EXPECT_FALSE(other.outbox.claimNext().has_value());

    m_now = m_now.addMSecs(1);
    const PgMailOutbox::Claimed takenOver = other.outbox.claimNext().value();
    EXPECT_EQ(takenOver.attempt, 2);
    m_outbox->record(stalled, { MailRetryPolicy::Decision::State::failed, {} }, "late");
    EXPECT_EQ(m_outbox->delivery("m1")->state, State::sending);
    other.outbox.record(takenOver, { MailRetryPolicy::Decision::State::sent, {} }, "250 OK");
    EXPECT_EQ(m_outbox->delivery("m1")->state, State::sent);
    EXPECT_EQ(m_outbox->delivery("m1")->sentAt, m_now);
}

TEST_F(PgMailOutboxTest, theHourlyLimitsCountPerTeamAccountAndRecipientOverTheLastHour)
{
    using Kind = MailRateLimit::Kind;
    using Overflow = PgMailOutbox::Overflow;
    const MailRateLimit limits { 3, 100, 100 };
    const auto toTeam = [](const QString& team, int count) {
        QList<MailCharge> mails;
        for (int i = 0; i < count; ++i)
            mails.append({ "uid-" + QString::number(i), team, QStringLiteral("r%1@example.com").arg(i) });
        return mails;
    };
    m_outbox->charge(toTeam("team-a", 2), limits, Overflow::refuse);
    EXPECT_EQ(codeOf([&] { m_outbox->charge(toTeam("team-a", 2), limits, Overflow::refuse); }),
        CloudError::resourceExhausted);
    m_outbox->charge(toTeam("team-a", 1), limits, Overflow::refuse);
    m_outbox->charge(toTeam("team-b", 3), limits, Overflow::refuse);
    EXPECT_EQ(m_outbox->queuedInLastHour(Kind::team, "team-a"), 3);
    // Mails that must not be held back by the sender's earlier mails: a full team does not stop
    // them, they are counted all the same.
    EXPECT_EQ(
        m_outbox->charge(toTeam("team-a", 2), limits, Overflow::dropPastRecipientLimit), (QList<bool> { true, true }));
    EXPECT_EQ(m_outbox->queuedInLastHour(Kind::team, "team-a"), 5);
    EXPECT_EQ(codeOf([&] { m_outbox->charge(toTeam("team-b", 1), limits, Overflow::refuse); }),
        CloudError::resourceExhausted);

    try {
        m_outbox->charge(toTeam("team-a", 1), limits, Overflow::refuse);
        ADD_FAILURE() << "admitted beyond the limit";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.domain(), CloudError::databaseDomain);
        EXPECT_TRUE(error.localizedDescription().contains("team")) << error.localizedDescription().toStdString();
    }

    // One account, one address: each is a counter of its own, whatever the team; an address in
    // another letter case is the same address. Past the recipient's limit a mail is left out
    // and not counted.
    const MailRateLimit tight { 100, 2, 1 };
    EXPECT_EQ(m_outbox->charge(
                  { { "u", "t1", "x@example.com" }, { "u", "t2", "X@Example.com" }, { "u", "t3", "y@example.com" } },
                  tight, Overflow::dropPastRecipientLimit),
        (QList<bool> { true, false, true }));
    EXPECT_EQ(m_outbox->queuedInLastHour(Kind::recipient, "x@EXAMPLE.com"), 1);
    EXPECT_EQ(m_outbox->queuedInLastHour(Kind::account, "u"), 2);
    EXPECT_EQ(codeOf([&] {
        m_outbox->charge({ { "u", "t5", "z@example.com" } }, tight, Overflow::refuse);
    }),
        CloudError::resourceExhausted);
    EXPECT_EQ(codeOf([&] {
        m_outbox->charge({ { "v", "t5", "y@example.com" } }, tight, Overflow::refuse);
    }),
        CloudError::resourceExhausted);
    m_outbox->charge({ { "v", "t5", "z@example.com" } }, tight, Overflow::refuse);

    m_now = m_now.addSecs(3600);
    EXPECT_EQ(m_outbox->queuedInLastHour(Kind::team, "team-a"), 0);
    m_outbox->charge(toTeam("team-a", 3), limits, Overflow::refuse);
}

TEST_F(PgMailOutboxTest, aRolledBackWriteReturnsItsCountAndConcurrentWritesQueueUp)
{
    const MailRateLimit limits { 3, 100, 100 };
    const QList<MailCharge> two { { "u1", "team-a", "a@example.com" }, { "u2", "team-a", "b@example.com" } };
    const QList<MailCharge> twoMore { { "u3", "team-a", "c@example.com" }, { "u4", "team-a", "d@example.com" } };
    m_connection->begin();
    m_outbox->charge(two, limits, PgMailOutbox::Overflow::refuse);
    m_connection->rollback();
    EXPECT_EQ(m_outbox->queuedInLastHour(MailRateLimit::Kind::team, "team-a"), 0);

    // While this write is open, another instance's charge for the team waits for it, then
    // counts what it committed.
    Instance other(*this);
    m_connection->begin();
    m_outbox->charge(two, limits, PgMailOutbox::Overflow::refuse);
    std::future<int> waiting = std::async(std::launch::async,
        [&] { return codeOf([&] { other.outbox.charge(twoMore, limits, PgMailOutbox::Overflow::refuse); }); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    m_connection->commit();
    EXPECT_EQ(waiting.get(), CloudError::resourceExhausted);
    EXPECT_EQ(m_outbox->queuedInLastHour(MailRateLimit::Kind::team, "team-a"), 2);
}

} // namespace
