// An account whose requests wait on the database (here: on a row lock another transaction
// holds) keeps no more than its share of the backend lanes: another account's read is answered
// while they wait, and the account's requests beyond its share and its queue are refused.
#include "support/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

using namespace ServerTestSupport;

namespace {

constexpr int generousMs = TestUtils::generousWaitMs;

int requestsWaitingOnLocks()
{
    pqxx::connection connection(databaseUrl().toStdString());
    pqxx::nontransaction transaction(connection);
    return transaction
        .exec1(
            "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = current_database()")[0]
        .as<int>();
}

// A document's data as the wire carries it: { "n": n }.
QJsonObject number(int n)
{
    return { { "n", QJsonObject { { "int", QString::number(n) } } } };
}

bool answered(std::future<ServerTestClient::Reply>& reply, int ms = generousMs)
{
    return reply.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

// Four lanes, two of them at most for one account.
class LaneShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "the lanes wait on PostgreSQL's row locks";
        TestServer::postgresLanes = 4;
        server::ServerLimits limits = roomyLimits();
        limits.maxRequestsInFlightPerAccount = 2;
        limits.requestQueuePerAccount = 1;
        // The writes wait for the lock as long as the test holds it.
        limits.lockTimeout = limits.statementTimeout = std::chrono::minutes(10);
        m_server = std::make_unique<TestServer>(limits);
    }

    void TearDown() override
    {
        releaseLock();
        TestServer::postgresLanes = m_lanes;
    }

    std::future<ServerTestClient::Reply> write(const QString& token, int n)
    {
        return std::async(std::launch::async, [this, token, n] {
            return m_server->post(
                QStringLiteral("/v1/documents/write"), batch({ setWrite("notes", "locked", number(n)) }), token);
        });
    }

    void holdLock()
    {
        m_holder = std::make_unique<pqxx::connection>(databaseUrl().toStdString());
        m_holding = std::make_unique<pqxx::work>(*m_holder);
        m_holding->exec("SELECT 1 FROM documents WHERE collection = 'notes' AND id = 'locked' FOR UPDATE");
    }

    void releaseLock()
    {
        m_holding.reset();
        m_holder.reset();
    }

    const int m_lanes = TestServer::postgresLanes;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<pqxx::connection> m_holder;
    std::unique_ptr<pqxx::work> m_holding;
};

TEST_F(LaneShareTest, anAccountStuckOnALockLeavesTheOtherLanesToOthers)
{
    const QString attacker = m_server->signUp(QStringLiteral("attacker@example.com"));
    const QString bystander = m_server->signUp(QStringLiteral("bystander@example.com"));
    ASSERT_EQ(write(attacker, 0).get().status, 200);
    ASSERT_EQ(
        m_server->post(
                    QStringLiteral("/v1/documents/write"), batch({ setWrite("notes", "mine", number(1)) }), bystander)
            .status,
        200);
    std::vector<std::future<ServerTestClient::Reply>> writes;
    std::future<ServerTestClient::Reply> read;
    // Whatever fails, the lock goes before the requests are waited for.
    const std::shared_ptr<void> unlock(nullptr, [this](void*) { releaseLock(); });
    holdLock();

    // As many writes as there are lanes: two of them wait on the lock, on the lanes, one waits in
    // the account's queue and the last finds the queue full. Without the bound each holds a lane.
    for (int n = 1; n <= 4; ++n)
        writes.push_back(write(attacker, n));
    auto anyAnswered
        = [&] { return std::any_of(writes.begin(), writes.end(), [](auto& reply) { return answered(reply, 0); }); };
    ASSERT_TRUE(TestUtils::waitUntil([&] { return anyAnswered() || requestsWaitingOnLocks() >= 4; }));

    read = std::async(std::launch::async, [&] {
        return m_server->post(
            QStringLiteral("/v1/documents/get"), { { "collection", "notes" }, { "id", "mine" } }, bystander);
    });
    ASSERT_TRUE(answered(read)) << "the other account's read waited for the lock";
    EXPECT_EQ(read.get().status, 200);

    const auto refused = std::find_if(writes.begin(), writes.end(), [](auto& reply) { return answered(reply, 0); });
    ASSERT_NE(refused, writes.end());
    const ServerTestClient::Reply refusal = refused->get();
    EXPECT_EQ(refusal.status, 429);
    EXPECT_EQ(refusal.errorCode(), cloud::CloudError::resourceExhausted);
    writes.erase(refused);
    EXPECT_FALSE(anyAnswered());
    EXPECT_EQ(requestsWaitingOnLocks(), 2);

    // Once the lock goes, the waiting writes and the queued one all go through.
    releaseLock();
    for (auto& reply : writes) {
        ASSERT_TRUE(answered(reply));
        EXPECT_EQ(reply.get().status, 200);
    }
}

} // namespace
