// An account's usage counted inside a write: a second writer of the same account waits for the
// first to end and then counts what it committed; another account's writer does not wait.
#include "support/server/PgTestSupport.h"

#include "server/store/PgAccountUsage.h"
#include "server/store/PgDocumentStore.h"

#include "support/TestUtils.h"

#include <chrono>
#include <thread>

namespace {

using PgAccountUsageTest = PgTestSupport::PgTest;

// One lane: its connection and what counts over it.
struct Writer {
    explicit Writer(std::chrono::milliseconds lockTimeout)
        : connection(PgTestSupport::databaseUrl(), { lockTimeout, std::chrono::minutes(5) })
        , documents(connection)
        , usage(connection)
    {
    }

    // Creates a feedback of `owner` in the open transaction; its usage after.
    server::AccountUsage::Usage create(const QString& owner, const QString& id)
    {
        documents.store("feedbacks", id, { { "userId", owner }, { "text", QStringLiteral("hello") } });
        return usage.lockedUsage("feedbacks", "userId", owner, 1);
    }

    server::PgConnection connection;
    server::PgDocumentStore documents;
    server::PgAccountUsage usage;
};

int backendsWaitingOnLocks()
{
    return PgTestSupport::sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                              "AND datname = current_database()")[0][0]
        .as<int>();
}

TEST_F(PgAccountUsageTest, oneAccountsWritersCountInTurnAndOtherAccountsDoNotWait)
{
    Writer first(std::chrono::minutes(5));
    first.connection.begin();
    EXPECT_EQ(first.create("a", "A1").recent, 1);

    // Another account, while the first holds its count: a wait would run into this short
    // lock time-out and fail.
    Writer other(std::chrono::milliseconds(500));
    other.connection.begin();
    EXPECT_EQ(other.create("b", "B1").recent, 1);
    other.connection.commit();

    // The same account: held until the first commits, then its commit is counted.
    Writer second(std::chrono::minutes(5));
    server::AccountUsage::Usage seen;
    std::thread writing([&] {
        second.connection.begin();
        seen = second.create("a", "A2");
        second.connection.commit();
    });
    const bool held = TestUtils::waitUntil([] { return backendsWaitingOnLocks() == 1; });
    first.connection.commit();
    writing.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(seen.recent, 2);
    EXPECT_GT(seen.bytes, 0);

    // Outside a write there is nothing to count under.
    EXPECT_EQ(PgTestSupport::codeOf([&] { first.usage.lockedUsage("feedbacks", "userId", "a", 0); }),
        cloud::CloudError::failedPrecondition);
}

} // namespace
