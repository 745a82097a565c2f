// Two server instances on one PostgreSQL database, as behind a load balancer: a session opened
// through one works on the other, a listener on one hears writes made through the other, and
// increments sent through both at once all count. A session that ends through one (or in the
// database) is refused by the other as soon as it hears of it, though the other remembers the
// sessions it checked.
#include "support/server/ServerTestSupport.h"

#include "cloud/local/AccountManager.h"
#include "server/store/PgAccountStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace ServerTestSupport;
using cloud::CloudError;
using ServerTestClient::Listener;

namespace {

class ServerInstancesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (databaseUrl().isEmpty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
        // Sessions stay remembered far longer than any test runs: only the change feed's
        // notices (or its reconnection) can make an instance forget one.
        server::ServerLimits limits = roomyLimits();
        limits.sessionCacheLifetime = std::chrono::hours(1);
        m_first = std::make_unique<TestServer>(limits);
        m_second = std::make_unique<TestServer>(limits, TestServer::Database::shared);
        m_token = m_first->signUp("instances@example.com");
    }

    int statusOnSecond(const QString& token) const
    {
        return m_second->post("/v1/documents/get", { { "collection", "teams" }, { "id", "T1" } }, token).status;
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

// Every way a session ends reaches the instance that remembers it through the change feed.
struct EndedSessionCase {
    const char* name;
    // Ends the session `token` of the account of `email`.
    std::function<void(const QString& email, const QString& token)> end;
    bool endsEverySessionOfTheAccount;
};

TEST_F(ServerInstancesTest, aSessionEndedAnywhereIsRefusedByTheOtherInstanceAsSoonAsItHears)
{
    server::PgConnection connection(databaseUrl().toStdString());
    server::PgAccountStore accounts(connection);
    const auto key = [](const QString& email) { return cloud::local::AccountManager::emailKey(email); };
    const std::vector<EndedSessionCase> cases = {
        { "signed out through the first instance",
            [this](const QString&, const QString& token) {
                ASSERT_EQ(m_first->post("/v1/auth/sign-out", {}, token).status, 200);
            },
            false },
        { "a new password set through a reset link",
            [&](const QString& email, const QString&) {
                const std::optional<QString> reset = accounts.createPasswordReset(key(email));
                ASSERT_TRUE(reset);
                accounts.consumePasswordReset(*reset, "new hash");
            },
            true },
        { "the account disabled",
            [&](const QString& email, const QString&) { accounts.setAccountDisabled(key(email), true); }, true },
    };
    int round = 0;
    for (const EndedSessionCase& test : cases) {
        SCOPED_TRACE(test.name);
        const QString email = QStringLiteral("ended%1@example.com").arg(++round);
        const QString token = m_first->signUp(email);
        const QString otherSession
            = m_first->post("/v1/auth/sign-in", { { "email", email }, { "password", "secret1" } })
                  .json()["token"]
                  .toString();
        const QString stranger = m_first->signUp(QStringLiteral("stranger%1@example.com").arg(round));
        for (const QString& session : { token, otherSession, stranger })
            ASSERT_EQ(statusOnSecond(session), 200);

        test.end(email, token);
        EXPECT_TRUE(TestUtils::waitUntil([&] { return statusOnSecond(token) == 401; }));
        EXPECT_EQ(statusOnSecond(otherSession), test.endsEverySessionOfTheAccount ? 401 : 200);
        EXPECT_EQ(statusOnSecond(stranger), 200);
    }
}

TEST_F(ServerInstancesTest, aListenerOnTheOtherInstanceEndsWithASessionSignedOutThroughTheFirst)
{
    Listener listener(m_second->port(), m_token);
    listener.send({ { "type", "subscribe" }, { "id", "doc" }, { "kind", "document" }, { "collection", "teams" },
        { "docId", "T1" } });
    ASSERT_TRUE(listener.next());
    ASSERT_EQ(m_first->post("/v1/auth/sign-out", {}, m_token).status, 200);

    // The next change the listener would have heard: the feed delivers the sign-out before it.
    const QString other = m_first->signUp("other@example.com");
    ASSERT_EQ(m_first->post("/v1/documents/write", batch({ setWrite("teams", "T1", counter(1)) }), other).status, 200);
    std::optional<QJsonObject> message;
    do {
        message = listener.next();
        ASSERT_TRUE(message);
    } while ((*message)["type"].toString() == "snapshot" && !(*message)["document"].toObject()["exists"].toBool());
    EXPECT_EQ((*message)["type"].toString(), "error");
    EXPECT_EQ((*message)["error"].toObject()["code"].toInt(), CloudError::unauthenticated);
    EXPECT_FALSE(listener.next()); // closed by the server
}

TEST_F(ServerInstancesTest, sessionsRememberedBeforeTheFeedWasAwayAreAskedAgain)
{
    ASSERT_EQ(statusOnSecond(m_token), 200);
    // Ended where no notice is sent, and then the feeds drop: whatever notices were sent
    // meanwhile are lost, so nothing remembered from before may be trusted.
    pqxx::connection admin(databaseUrl().toStdString());
    pqxx::work end(admin);
    end.exec("DELETE FROM sessions");
    end.exec(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '")
        + server::PgChangeFeed::applicationName + "'");
    end.commit();
    EXPECT_TRUE(TestUtils::waitUntil([&] { return statusOnSecond(m_token) == 401; }));
}

} // namespace
