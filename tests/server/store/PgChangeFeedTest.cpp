// The change fan-out: what one connection commits reaches the feed of another, in commit
// order, and the feed keeps listening after its connection is killed.
#include "support/server/PgTestSupport.h"

#include "server/store/PgChangeFeed.h"
#include "server/store/PgDocumentStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace cloud;
using server::ChangeNotice;

namespace {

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

    bool waitForNotices(qsizetype count)
    {
        return waitFor([&] { return m_notices.size() >= count; });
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
    template <typename Predicate> bool waitFor(Predicate done)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), done);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<ChangeNotice> m_notices;
    int m_listening = 0;
};

class PgChangeFeedTest : public PgTestSupport::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        m_store = std::make_unique<server::PgDocumentStore>(*m_connection);
        m_feed = std::make_unique<server::PgChangeFeed>(
            PgTestSupport::databaseUrl(), m_recorder.noticeCallback(), m_recorder.listeningCallback());
        ASSERT_TRUE(m_recorder.waitForListening(1));
    }

    void TearDown() override { m_feed.reset(); }

    qint64 versionOf(const QString& collection, const QString& id)
    {
        return m_store->loadVersioned(collection, id).value().version;
    }

    FeedRecorder m_recorder;
    std::unique_ptr<server::PgDocumentStore> m_store;
    std::unique_ptr<server::PgChangeFeed> m_feed;
};

TEST_F(PgChangeFeedTest, committedWritesArriveInCommitOrderAndRolledBackOnesNever)
{
    m_store->begin();
    m_store->store("teams", "z", { { "name", "first" } });
    m_store->commit();
    const qint64 created = versionOf("teams", "z");

    m_store->begin();
    m_store->store("teams", "discarded", { { "name", "never" } });
    m_store->rollback();

    m_store->begin();
    m_store->store("users", "y", { { "name", "second" } });
    m_store->remove("teams", "z");
    m_store->remove("teams", "never-existed");
    m_store->commit();

    // Notices arrive in commit order, so a notice of the rolled-back write would come before y's.
    ASSERT_TRUE(m_recorder.waitForNotices(3));
    const QList<ChangeNotice> notices = m_recorder.notices();
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0], (ChangeNotice { "teams", "z", created }));
    EXPECT_EQ(notices[1], (ChangeNotice { "users", "y", versionOf("users", "y") }));
    EXPECT_EQ(notices[2].collection, "teams");
    EXPECT_EQ(notices[2].id, "z");
    EXPECT_GT(notices[2].version, notices[1].version);
}

TEST_F(PgChangeFeedTest, namesNeedingEscapesArriveIntactAndForeignPayloadsAreSkipped)
{
    PgTestSupport::sql(std::string("NOTIFY ") + server::PgChangeFeed::channel + ", 'not a notice'");
    PgTestSupport::sql(std::string("NOTIFY ") + server::PgChangeFeed::channel + ", '[\"teams\", 5]'");
    const QString id = QStringLiteral("quote\" backslash\\ comma, 日本 🙂");
    m_store->begin();
    m_store->store("teams", id, { { "n", 1 } });
    m_store->commit();
    ASSERT_TRUE(m_recorder.waitForNotices(1));
    const QList<ChangeNotice> notices = m_recorder.notices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], (ChangeNotice { "teams", id, versionOf("teams", id) }));
}

TEST_F(PgChangeFeedTest, aKilledListeningConnectionIsOpenedAgainAndLaterWritesArrive)
{
    const pqxx::result killed = PgTestSupport::sql(
        std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '")
        + server::PgChangeFeed::applicationName + "'");
    ASSERT_EQ(killed.size(), 1u);
    ASSERT_TRUE(m_recorder.waitForListening(2));

    m_store->begin();
    m_store->store("teams", "after", { { "n", 1 } });
    m_store->commit();
    ASSERT_TRUE(m_recorder.waitForNotices(1));
    EXPECT_EQ(m_recorder.notices().constFirst().id, "after");
}

TEST(PgChangeFeedStopTest, aFeedThatCannotConnectStopsWhenDestroyed)
{
    FeedRecorder recorder;
    {
        server::PgChangeFeed feed("postgresql:///none?host=/nonexistent-quibly-socket-folder",
            recorder.noticeCallback(), recorder.listeningCallback());
    }
    EXPECT_TRUE(recorder.notices().isEmpty());
}

} // namespace
