// The change fan-out, over both ways of hearing of commits (decoding the log, LISTEN/NOTIFY):
// what one connection commits reaches the feeds of others, in commit order, and a feed keeps
// hearing after its connection is killed.
#include "support/TestUtils.h"
#include "support/server/PgTestSupport.h"

#include "server/store/PgChangeFeed.h"
#include "server/store/PgDocumentStore.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace cloud;
using server::ChangeNotice;
using server::FeedTransport;

namespace {

// Asks the database again every few milliseconds (not in a busy loop) until `done`, within the
// tests' generous wait.
bool pollDatabaseUntil(const std::function<bool()>& done)
{
    return TestUtils::waitUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    });
}

// Collects what the feed's thread hands over; waits are bounded only to fail instead of hang.
class FeedRecorder {
public:
    server::PgChangeFeed::NoticeCallback noticeCallback()
    {
        return [this](const ChangeNotice& notice) {
            std::lock_guard lock(m_mutex);
            m_notices.append(notice);
            m_changed.notify_all();
        };
    }

    server::PgChangeFeed::ListeningCallback listeningCallback()
    {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_listening;
            m_changed.notify_all();
        };
    }

    bool waitForNotices(qsizetype count, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return waitFor([&] { return m_notices.size() >= count; }, limit);
    }
    server::PgChangeFeed::SessionsCallback sessionsCallback()
    {
        return [this](const QString& accountId) {
            std::lock_guard lock(m_mutex);
            m_accounts.append(accountId);
            m_changed.notify_all();
        };
    }

    bool waitForAccounts(qsizetype count)
    {
        return waitFor([&] { return m_accounts.size() >= count; });
    }
    QStringList accounts()
    {
        std::lock_guard lock(m_mutex);
        return m_accounts;
    }

    bool waitForListening(int times)
    {
        return waitFor([&] { return m_listening >= times; });
    }

    QList<ChangeNotice> notices()
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    template <typename Predicate> bool waitFor(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, done);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<ChangeNotice> m_notices;
    QStringList m_accounts;
    int m_listening = 0;
};

// The feed and the writers agree on the transport, as every instance of one database does.
class PgChangeFeedTest : public PgTestSupport::PgTest, public testing::WithParamInterface<FeedTransport> {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        m_store = std::make_unique<server::PgDocumentStore>(*m_connection, GetParam());
        m_feed = startFeed(m_recorder);
        ASSERT_TRUE(m_recorder.waitForListening(1));
    }

    void TearDown() override { m_feed.reset(); }

    std::unique_ptr<server::PgChangeFeed> startFeed(FeedRecorder& recorder)
    {
        return std::make_unique<server::PgChangeFeed>(PgTestSupport::databaseUrl(), GetParam(),
            recorder.noticeCallback(), recorder.listeningCallback(), recorder.sessionsCallback());
    }

    qint64 versionOf(const QString& collection, const QString& id)
    {
        return m_store->loadVersioned(collection, id).value().version;
    }

    // The feed's connection that carries document changes.
    static std::string changeConnection()
    {
        return std::string("application_name = '") + server::PgChangeFeed::applicationName + "' AND backend_type = '"
            + (GetParam() == FeedTransport::replication ? "walsender" : "client backend") + "'";
    }

    FeedRecorder m_recorder;
    std::unique_ptr<server::PgDocumentStore> m_store;
    std::unique_ptr<server::PgChangeFeed> m_feed;
};

TEST_P(PgChangeFeedTest, committedWritesArriveInCommitOrderAndRolledBackOnesNever)
{
    m_store->begin();
    m_store->store("teams", "z", { { "name", "first" } });
    m_store->commit();
    const qint64 created = versionOf("teams", "z");
    m_store->store("teams", "z", { { "name", "renamed" } });
    const qint64 updated = versionOf("teams", "z");

    m_store->begin();
    m_store->store("teams", "discarded", { { "name", "never" } });
    m_store->remove("teams", "z");
    m_store->rollback();

    m_store->begin();
    m_store->store("users", "y", { { "name", "second" } });
    m_store->remove("teams", "z");
    m_store->remove("teams", "never-existed");
    m_store->commit();

    // Notices arrive in commit order, so a notice of the rolled-back writes would come before y's.
    ASSERT_TRUE(m_recorder.waitForNotices(4));
    const QList<ChangeNotice> notices = m_recorder.notices();
    ASSERT_EQ(notices.size(), 4);
    EXPECT_EQ(notices[0], (ChangeNotice { "teams", "z", created }));
    EXPECT_EQ(notices[1], (ChangeNotice { "teams", "z", updated }));
    EXPECT_GT(updated, created);
    EXPECT_EQ(notices[2], (ChangeNotice { "users", "y", versionOf("users", "y") }));
    EXPECT_EQ(notices[3].collection, "teams");
    EXPECT_EQ(notices[3].id, "z");
    EXPECT_GT(notices[3].version, notices[2].version);
}

TEST_P(PgChangeFeedTest, namesNeedingEscapesArriveIntactAndForeignPayloadsAreSkipped)
{
    PgTestSupport::sql(std::string("NOTIFY ") + server::PgChangeFeed::channel + ", 'not a notice'");
    PgTestSupport::sql(std::string("NOTIFY ") + server::PgChangeFeed::channel + ", '[\"teams\", 5]'");
    PgTestSupport::sql("SELECT pg_logical_emit_message(true, 'quibly_removed', 'not a notice')");
    const QString id = QStringLiteral("quote\" backslash\\ comma, 日本 🙂");
    m_store->begin();
    m_store->store("teams", id, { { "n", 1 } });
    m_store->commit();
    ASSERT_TRUE(m_recorder.waitForNotices(1));
    const QList<ChangeNotice> notices = m_recorder.notices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], (ChangeNotice { "teams", id, versionOf("teams", id) }));
}

TEST_P(PgChangeFeedTest, aKilledChangeConnectionIsOpenedAgainAndLaterWritesArrive)
{
    const pqxx::result killed
        = PgTestSupport::sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE " + changeConnection());
    ASSERT_EQ(killed.size(), 1u);
    ASSERT_TRUE(m_recorder.waitForListening(2));
    // The feed tells its listener first (so that it forgets what it knew) and counts as listening
    // a moment later.
    EXPECT_TRUE(TestUtils::waitUntil([&] { return m_feed->isListening(); }));

    m_store->begin();
    m_store->store("teams", "after", { { "n", 1 } });
    m_store->commit();
    ASSERT_TRUE(m_recorder.waitForNotices(1));
    EXPECT_EQ(m_recorder.notices().constLast().id, "after");
}

TEST_P(PgChangeFeedTest, everyFeedHearsEveryChangeAndEverySessionsNotice)
{
    FeedRecorder second;
    const std::unique_ptr<server::PgChangeFeed> secondFeed = startFeed(second);
    ASSERT_TRUE(second.waitForListening(1));
    m_store->store("teams", "a", { { "n", 1 } });
    m_store->remove("teams", "a");
    PgTestSupport::sql(std::string("NOTIFY ") + server::PgChangeFeed::sessionsChannel + ", 'account-1'");

    for (FeedRecorder* recorder : { &m_recorder, &second }) {
        ASSERT_TRUE(recorder->waitForNotices(2));
        ASSERT_TRUE(recorder->waitForAccounts(1));
        EXPECT_EQ(recorder->notices()[1].id, "a");
        EXPECT_EQ(recorder->accounts(), QStringList { "account-1" });
    }
}

TEST_P(PgChangeFeedTest, aStoppedFeedLeavesNoSlotBehind)
{
    const std::string countSlots = "SELECT count(*) FROM pg_replication_slots WHERE slot_name LIKE 'quibly_feed_%'";
    const int whileRunning = GetParam() == FeedTransport::replication ? 1 : 0;
    EXPECT_EQ(PgTestSupport::sql(countSlots)[0][0].as<int>(), whileRunning);
    m_feed.reset();
    // PostgreSQL drops a temporary slot when the connection's process ends, a moment after the
    // connection closed.
    EXPECT_TRUE(pollDatabaseUntil([&] { return PgTestSupport::sql(countSlots)[0][0].as<int>() == 0; }));
}

// A listener re-reads the moment it hears of a change: it must find that change. The log holds a
// commit a moment before the committing session lets others see it; here that moment is held
// open: the commit waits for a synchronous standby that never comes, until its wait is cancelled.
TEST_P(PgChangeFeedTest, aReaderWhoHearsOfAChangeFindsIt)
{
    m_feed.reset();
    server::PgConnection readerConnection(PgTestSupport::databaseUrl());
    server::PgDocumentStore reader(readerConnection);
    std::atomic<int> stale = 0;
    FeedRecorder recorder;
    const server::PgChangeFeed feed(
        PgTestSupport::databaseUrl(), GetParam(),
        [&](const ChangeNotice& notice) {
            const auto found = reader.loadVersioned(notice.collection, notice.id);
            if (!found || found->version < notice.version)
                ++stale;
            recorder.noticeCallback()(notice);
        },
        recorder.listeningCallback());
    ASSERT_TRUE(recorder.waitForListening(1));

    const auto setStandby = [](const std::string& names) {
        pqxx::connection admin(PgTestSupport::databaseUrl());
        pqxx::nontransaction(admin).exec("ALTER SYSTEM SET synchronous_standby_names = '" + names + "'");
        pqxx::nontransaction(admin).exec("SELECT pg_reload_conf()");
        ASSERT_TRUE(pollDatabaseUntil([&] {
            return PgTestSupport::sql("SHOW synchronous_standby_names")[0][0].as<std::string>() == names;
        })) << "the setting did not arrive";
    };
    setStandby("quibly_never");
    std::thread writer([this] {
        server::PgConnection connection(PgTestSupport::databaseUrl());
        connection.run(cloud::CloudError::databaseDomain, [](pqxx::transaction_base& transaction) {
            transaction.exec("SET synchronous_commit = on; SET application_name = 'quibly-held-writer'");
        });
        // Cancelled before its commit (a failed test), the write fails: the test says why.
        try {
            server::PgDocumentStore(connection, GetParam()).store("teams", "held", { { "n", 1 } });
        } catch (const cloud::CloudError&) {
        }
    });
    const std::string writerSession = "FROM pg_stat_activity WHERE application_name = 'quibly-held-writer'";
    const bool waiting = pollDatabaseUntil(
        [&] { return !PgTestSupport::sql("SELECT pid " + writerSession + " AND wait_event = 'SyncRep'").empty(); });
    // The commit is in the log now; a feed that hands it on before it can be seen does so soon.
    const bool heardTooEarly = recorder.waitForNotices(1, std::chrono::seconds(2));
    PgTestSupport::sql("SELECT pg_cancel_backend(pid) " + writerSession);
    writer.join();
    setStandby("");

    ASSERT_TRUE(waiting);
    EXPECT_FALSE(heardTooEarly);
    ASSERT_TRUE(recorder.waitForNotices(1));
    EXPECT_EQ(stale, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, PgChangeFeedTest,
    testing::Values(FeedTransport::replication, FeedTransport::notify),
    [](const testing::TestParamInfo<FeedTransport>& info) {
        return info.param == FeedTransport::replication ? "replication" : "notify";
    });

// Replication needs what the test cluster has (wal_level = logical, a role that may replicate,
// the publication) and commits that wait for their flush (the cluster's own synchronous_commit
// is off: those commits would reach the log's readers only at the WAL writer's next flush).
TEST(PgChangeFeedTransportTest, replicationOnlyForARoleThatMayReplicateAndCommitsThatFlush)
{
    if (PgTestSupport::databaseUrl().empty())
        GTEST_SKIP() << "needs PostgreSQL";
    server::PgConnection admin(PgTestSupport::databaseUrl());
    PgTestSupport::resetDatabase(admin);
    PgTestSupport::sql("DROP ROLE IF EXISTS quibly_plain; CREATE ROLE quibly_plain LOGIN;"
                       " ALTER ROLE quibly_plain SET synchronous_commit = on;"
                       " DROP ROLE IF EXISTS quibly_durable; CREATE ROLE quibly_durable LOGIN REPLICATION;"
                       " ALTER ROLE quibly_durable SET synchronous_commit = on;"
                       " DROP ROLE IF EXISTS quibly_fast; CREATE ROLE quibly_fast LOGIN REPLICATION;"
                       " ALTER ROLE quibly_fast SET synchronous_commit = off");
    const std::string url = PgTestSupport::databaseUrl();
    if (url.find("user=postgres") == std::string::npos)
        GTEST_SKIP() << "needs the launcher's database URL";
    const auto urlOf = [&url](const std::string& role) {
        std::string roleUrl = url;
        roleUrl.replace(roleUrl.find("user=postgres"), std::string("user=postgres").size(), "user=" + role);
        return roleUrl;
    };
    const struct {
        const char* role;
        FeedTransport expected;
    } cases[] = {
        { "quibly_durable", FeedTransport::replication },
        { "quibly_plain", FeedTransport::notify },
        { "quibly_fast", FeedTransport::notify },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        server::PgConnection connection(urlOf(c.role));
        EXPECT_EQ(server::PgChangeFeed::chooseTransport(connection), c.expected);
    }
}

// An instance left on notices (its role's synchronous_commit, no free slot) among instances that
// decode the log hears nothing they write: it says so, and says when that is over.
TEST(PgChangeFeedMixTest, aFeedOnNoticesKnowsWhenOthersDecodeTheLog)
{
    if (PgTestSupport::databaseUrl().empty())
        GTEST_SKIP() << "needs PostgreSQL";
    server::PgConnection admin(PgTestSupport::databaseUrl());
    PgTestSupport::resetDatabase(admin);
    FeedRecorder decoding;
    auto decoder = std::make_unique<server::PgChangeFeed>(PgTestSupport::databaseUrl(), FeedTransport::replication,
        decoding.noticeCallback(), decoding.listeningCallback());
    ASSERT_TRUE(decoding.waitForListening(1));
    EXPECT_FALSE(decoder->missesOtherInstances());

    FeedRecorder noticing;
    const server::PgChangeFeed notices(
        PgTestSupport::databaseUrl(), FeedTransport::notify, noticing.noticeCallback(), noticing.listeningCallback());
    ASSERT_TRUE(noticing.waitForListening(1));
    // Known before the feed counts as listening: the instance is never ready in between.
    EXPECT_TRUE(notices.missesOtherInstances());

    decoder.reset();
    EXPECT_TRUE(pollDatabaseUntil([&] { return !notices.missesOtherInstances(); }));
}

TEST(PgChangeFeedStopTest, aFeedThatCannotConnectStopsWhenDestroyed)
{
    FeedRecorder recorder;
    for (const FeedTransport transport : { FeedTransport::replication, FeedTransport::notify }) {
        server::PgChangeFeed feed("postgresql:///none?host=/nonexistent-quibly-socket-folder", transport,
            recorder.noticeCallback(), recorder.listeningCallback());
        EXPECT_FALSE(feed.isListening());
    }
    EXPECT_TRUE(recorder.notices().isEmpty());
}

} // namespace
