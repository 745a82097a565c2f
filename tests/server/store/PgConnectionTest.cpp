// How the stores' connection meets a database that goes away: clear errors, and a fresh
// connection on the next use instead of a dead one kept for ever.
#include "support/server/PgTestSupport.h"

#include "server/store/PgDocumentStore.h"

using namespace cloud;
using PgTestSupport::codeOf;

namespace {

class PgConnectionTest : public PgTestSupport::PgTest {
protected:
    void killSession()
    {
        PgTestSupport::sql("SELECT pg_terminate_backend(" + std::to_string(m_connection->backendPid()) + ")");
    }
};

TEST(PgConnectionUnreachableTest, anUnreachableDatabaseIsUnavailable)
{
    EXPECT_EQ(codeOf([] { server::PgConnection("postgresql:///none?host=/nonexistent-quibly-socket-folder"); }),
        CloudError::unavailable);
}

TEST_F(PgConnectionTest, aSessionKilledWhileIdleIsReplacedOnTheNextUse)
{
    server::PgDocumentStore store(*m_connection);
    killSession();
    EXPECT_FALSE(store.load("teams", "t").has_value());

    killSession();
    store.begin();
    store.store("teams", "t", { { "n", 1 } });
    store.commit();
    EXPECT_EQ(store.load("teams", "t"), (ValueMap { { "n", 1 } }));

    // A write outside an explicit transaction runs in one of its own.
    killSession();
    store.store("teams", "u", { { "n", 2 } });
    EXPECT_EQ(store.load("teams", "u"), (ValueMap { { "n", 2 } }));
}

TEST_F(PgConnectionTest, aSessionKilledInsideATransactionFailsItAsUnavailableAndNothingIsWritten)
{
    server::PgDocumentStore store(*m_connection);
    store.begin();
    store.store("teams", "t", { { "n", 1 } });
    killSession();
    EXPECT_EQ(codeOf([&] { store.store("teams", "u", { { "n", 2 } }); }), CloudError::unavailable);
    store.rollback();
    EXPECT_FALSE(m_connection->inTransaction());

    EXPECT_FALSE(store.load("teams", "t").has_value());
    store.begin();
    store.store("teams", "v", { { "n", 3 } });
    store.commit();
    EXPECT_EQ(store.load("teams", "v"), (ValueMap { { "n", 3 } }));
}

TEST_F(PgConnectionTest, transactionsDoNotNest)
{
    m_connection->begin();
    EXPECT_EQ(codeOf([&] { m_connection->begin(); }), CloudError::failedPrecondition);
    m_connection->rollback();
    EXPECT_EQ(codeOf([&] { m_connection->commit(); }), CloudError::failedPrecondition);
}

} // namespace
