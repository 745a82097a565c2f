// Two server instances on one PostgreSQL database, as behind a load balancer: a session opened
// through one works on the other, a listener on one hears writes made through the other, and
// increments sent through both at once all count.
#include "support/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ServerTestSupport;
using ServerTestClient::Listener;

namespace {

class ServerInstancesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
        m_first = std::make_unique<TestServer>();
        m_second = std::make_unique<TestServer>(roomyLimits(), TestServer::Database::shared);
        m_token = m_first->signUp("instances@example.com");
    }

    std::unique_ptr<TestServer> m_first;
    std::unique_ptr<TestServer> m_second;
    QString m_token;
};

QJsonObject counter(qint64 value)
{
    return { { "count", QJsonObject { { "int", QString::number(value) } } } };
}

TEST_F(ServerInstancesTest, aListenerOnOneInstanceHearsWritesMadeThroughTheOther)
{
    Listener listener(m_first->port(), m_token);
    listener.send({ { "type", "subscribe" }, { "id", "doc" }, { "kind", "document" }, { "collection", "teams" },
        { "docId", "T1" } });
    listener.send({ { "type", "subscribe" }, { "id", "all" }, { "kind", "query" },
        { "query", QJsonObject { { "collection", "teams" } } } });
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(listener.next());

    ASSERT_EQ(
        m_second->post("/v1/documents/write", batch({ setWrite("teams", "T1", counter(7)) }), m_token).status, 200);
    QMap<QString, QJsonObject> heard;
    while (heard.size() < 2) {
        auto message = listener.next();
        ASSERT_TRUE(message);
        // The first state may be heard again while the feed starts listening; wait for the write.
        if ((*message)["document"].toObject()["exists"].toBool() || !(*message)["documents"].toArray().isEmpty())
            heard.insert((*message)["id"].toString(), *message);
    }
    EXPECT_EQ(heard["doc"]["document"].toObject()["data"].toObject(), counter(7));
    EXPECT_EQ(heard["all"]["documents"].toArray().size(), 1);
}

TEST_F(ServerInstancesTest, aListenerHearsAWriteMadeWhileTheChangeFeedWasAway)
{
    Listener listener(m_first->port(), m_token);
    listener.send({ { "type", "subscribe" }, { "id", "doc" }, { "kind", "document" }, { "collection", "teams" },
        { "docId", "T1" } });
    ASSERT_TRUE(listener.next());

    // Drops every instance's feed connection; the write's notice goes out while nobody listens
    // (or just after a quick reconnect: either way the listener must end up with the write).
    pqxx::connection admin(databaseUrl().toStdString());
    pqxx::work terminate(admin);
    terminate.exec(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '")
        + server::PgChangeFeed::applicationName + "'");
    terminate.commit();
    ASSERT_EQ(
        m_second->post("/v1/documents/write", batch({ setWrite("teams", "T1", counter(3)) }), m_token).status, 200);

    std::optional<QJsonObject> message;
    do {
        message = listener.next(15000); // the feed reconnects with a back-off
        ASSERT_TRUE(message);
    } while (!(*message)["document"].toObject()["exists"].toBool());
    EXPECT_EQ((*message)["document"].toObject()["data"].toObject(), counter(3));
}

TEST_F(ServerInstancesTest, concurrentIncrementsThroughBothInstancesAllCount)
{
    ASSERT_EQ(
        m_first->post("/v1/documents/write", batch({ setWrite("teams", "T1", counter(0)) }), m_token).status, 200);
    const QJsonObject increment { { "kind", "update" }, { "collection", "teams" }, { "id", "T1" },
        { "updates", QJsonObject { { "count", QJsonObject { { "increment", QJsonObject { { "int", "1" } } } } } } } };
    constexpr int clients = 8;
    constexpr int incrementsEach = 15;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        const TestServer& server = client % 2 ? *m_second : *m_first;
        threads.emplace_back([&server, &increment, &failures, this] {
            for (int i = 0; i < incrementsEach; ++i) {
                if (server.post("/v1/documents/write", batch({ increment }), m_token).status != 200)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const QJsonObject document
        = m_second->post("/v1/documents/get", { { "collection", "teams" }, { "id", "T1" } }, m_token)
              .json()["document"]
              .toObject();
    EXPECT_EQ(document["data"].toObject(), counter(clients * incrementsEach));
}

} // namespace
