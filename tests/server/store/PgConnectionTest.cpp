// How the stores' connection meets a database that goes away: clear errors, and a fresh
// connection on the next use instead of a dead one kept for ever.
#include "support/server/PgTestSupport.h"

#include "server/store/PgDocumentStore.h"

#include <functional>
#include <vector>

using namespace cloud;
using PgTestSupport::codeOf;

namespace {

class PgConnectionTest : public PgTestSupport::PgTest {
public:
    void killSession()
    {
        PgTestSupport::sql("SELECT pg_terminate_backend(" + std::to_string(m_connection->backendPid()) + ")");
    }

    server::PgConnection& connection() { return *m_connection; }

    // Another session locks the document's row until releaseLock().
    void holdLockOn(const std::string& id)
    {
        m_holder = std::make_unique<pqxx::connection>(PgTestSupport::databaseUrl());
        m_holding = std::make_unique<pqxx::work>(*m_holder);
        m_holding->exec(
            "SELECT 1 FROM documents WHERE collection = 'teams' AND id = " + m_holding->quote(id) + " FOR UPDATE");
    }

    void releaseLock()
    {
        m_holding.reset();
        m_holder.reset();
    }

protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        // A short lock wait: the lock cases wait it out in full.
        m_connection = std::make_unique<server::PgConnection>(
            PgTestSupport::databaseUrl(), server::PgTimeouts { std::chrono::milliseconds(100) });
    }

    // Empty but for two documents: one to lock, one to remove.
    void resetDatabase()
    {
        PgTestSupport::resetDatabase(*m_connection);
        PgTestSupport::sql("INSERT INTO documents (collection, id, data, version) VALUES"
                           " ('teams', 'locked', '{\"n\": 0}', 1), ('teams', 'seed', '{\"n\": 0}', 2)");
    }

    std::unique_ptr<pqxx::connection> m_holder;
    std::unique_ptr<pqxx::work> m_holding;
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

// A transaction's statements travel together (BEGIN with the first load, writes with the next
// load or the COMMIT), so a failure may show a statement or two later than it happened: it
// must still fail the whole transaction, leave nothing written and the connection usable.
struct FailedBatchCase {
    const char* name;
    std::function<void(server::PgDocumentStore& store, PgConnectionTest& test)> batch;
    CloudError::Code code;
};

TEST_F(PgConnectionTest, aTransactionThatFailsAnywhereLeavesNothingAndTheConnectionWorksOn)
{
    const auto hold = [](PgConnectionTest& test) { test.holdLockOn("locked"); };
    const std::vector<FailedBatchCase> cases = {
        { "killed with writes still to be sent",
            [](server::PgDocumentStore& store, PgConnectionTest& test) {
                store.load("teams", "a");
                store.store("teams", "a", { { "n", 1 } });
                test.killSession();
                store.store("teams", "b", { { "n", 2 } });
                store.commit();
            },
            CloudError::unavailable },
        { "killed after writes were sent",
            [](server::PgDocumentStore& store, PgConnectionTest& test) {
                store.store("teams", "a", { { "n", 1 } });
                store.load("teams", "b");
                test.killSession();
                store.load("teams", "c");
            },
            CloudError::unavailable },
        { "a load waits out the lock time-out",
            [hold](server::PgDocumentStore& store, PgConnectionTest& test) {
                store.load("teams", "a");
                store.store("teams", "a", { { "n", 1 } });
                hold(test);
                store.load("teams", "locked");
            },
            CloudError::deadlineExceeded },
        { "a write sent with the COMMIT waits out the lock time-out",
            [hold](server::PgDocumentStore& store, PgConnectionTest& test) {
                store.load("teams", "a");
                store.store("teams", "a", { { "n", 1 } });
                hold(test);
                store.store("teams", "locked", { { "n", 1 } });
                store.commit();
            },
            CloudError::deadlineExceeded },
        { "committed after one of its statements failed",
            [](server::PgDocumentStore& store, PgConnectionTest& test) {
                store.store("teams", "a", { { "n", 1 } });
                // A caller that goes on regardless: the COMMIT must not report success.
                codeOf([&] {
                    test.connection().run(CloudError::databaseDomain,
                        [](pqxx::transaction_base& transaction) { transaction.exec("SELECT 1 / 0"); });
                });
                store.commit();
            },
            CloudError::internal },
        { "refused after its writes were sent",
            [](server::PgDocumentStore& store, PgConnectionTest&) {
                store.store("teams", "a", { { "n", 1 } });
                store.remove("teams", "seed");
                store.load("teams", "b");
                throw CloudError::database(CloudError::permissionDenied, QStringLiteral("refused"));
            },
            CloudError::permissionDenied },
    };
    for (const FailedBatchCase& test : cases) {
        SCOPED_TRACE(test.name);
        resetDatabase();
        server::PgDocumentStore store(*m_connection);
        store.begin();
        EXPECT_EQ(codeOf([&] { test.batch(store, *this); }), test.code);
        store.rollback();
        releaseLock();
        EXPECT_FALSE(m_connection->inTransaction());

        EXPECT_EQ(PgTestSupport::sql("SELECT id FROM documents ORDER BY id").size(), 2);
        EXPECT_EQ(store.load("teams", "locked"), (ValueMap { { "n", 0 } }));
        EXPECT_EQ(store.load("teams", "seed"), (ValueMap { { "n", 0 } }));
        store.begin();
        store.load("teams", "v");
        store.store("teams", "v", { { "n", 3 } });
        store.commit();
        EXPECT_EQ(store.load("teams", "v"), (ValueMap { { "n", 3 } }));
    }
}

TEST_F(PgConnectionTest, transactionsDoNotNest)
{
    m_connection->begin();
    EXPECT_EQ(codeOf([&] { m_connection->begin(); }), CloudError::failedPrecondition);
    m_connection->rollback();
    EXPECT_EQ(codeOf([&] { m_connection->commit(); }), CloudError::failedPrecondition);
}

} // namespace
