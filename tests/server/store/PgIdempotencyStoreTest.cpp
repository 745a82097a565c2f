// Two instances with the same idempotency key at once: the second waits for the first's
// transaction and takes the key only if the first rolled back.
#include "support/TestUtils.h"
#include "support/server/PgTestSupport.h"

#include "server/store/PgIdempotencyStore.h"

#include <thread>

namespace {

using PgIdempotencyStoreTest = PgTestSupport::PgTest;

// Whether a session of the database waits for a lock (the second claim, behind the first).
bool someoneWaitsForALock()
{
    return PgTestSupport::sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")[0][0].as<int>()
        > 0;
}

TEST_F(PgIdempotencyStoreTest, aClaimWaitsForTheFirstAndGetsTheKeyOnlyWhenTheFirstRollsBack)
{
    struct Case {
        const char* what;
        bool firstCommits;
        bool secondClaims;
    };
    const std::vector<Case> cases = {
        { "the first commits: the key is taken", true, false },
        { "the first rolls back: the key is free", false, true },
    };
    const QByteArray hash("request-hash");
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = QStringLiteral("key-of-round-%1-xxxxxx").arg(++round);
        server::PgConnection firstConnection(PgTestSupport::databaseUrl());
        server::PgIdempotencyStore first(firstConnection);
        firstConnection.begin();
        ASSERT_TRUE(first.claim("u1", key, hash));

        std::optional<bool> secondClaimed;
        std::thread second([&] {
            server::PgConnection connection(PgTestSupport::databaseUrl());
            server::PgIdempotencyStore store(connection);
            connection.begin();
            secondClaimed = store.claim("u1", key, hash);
            connection.rollback();
        });
        const bool waited = TestUtils::waitUntil(someoneWaitsForALock);
        if (c.firstCommits) {
            first.record("u1", key, { 200, "{\"result\":1}" });
            firstConnection.commit();
        } else {
            firstConnection.rollback();
        }
        second.join();
        EXPECT_TRUE(waited);
        EXPECT_EQ(secondClaimed, c.secondClaims);
        // Only a committed claim is ever seen, with its answer.
        const std::optional<server::PgIdempotencyStore::Record> record = first.find("u1", key);
        ASSERT_EQ(record.has_value(), c.firstCommits);
        if (record) {
            EXPECT_EQ(record->requestHash, hash);
            EXPECT_EQ(record->answer.body, QByteArray("{\"result\":1}"));
        }
    }
}

TEST_F(PgIdempotencyStoreTest, anAnswerTooLargeToKeepFailsTheRequest)
{
    server::PgIdempotencyStore store(*m_connection);
    m_connection->begin();
    ASSERT_TRUE(store.claim("u1", "a-key-of-sixteen-chars", "hash"));
    EXPECT_EQ(PgTestSupport::codeOf([&] {
        store.record(
            "u1", "a-key-of-sixteen-chars", { 200, QByteArray(server::PgIdempotencyStore::maxAnswerBytes + 1, 'x') });
    }),
        cloud::CloudError::internal);
    m_connection->rollback();
}

} // namespace
