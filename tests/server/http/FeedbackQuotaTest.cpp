// The feedback one account may send, bounded however many of its batches run at once: batches
// that each fit alone and together do not are held at the same moment (each waits on a row the
// test keeps locked) and let go together; exactly the quota lands. The developer store holds the
// same bounds.
#include "support/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace ServerTestSupport;

namespace {

// Batches of one account, each with `perBatch` new feedbacks (ids "B<batch>-<n>").
QJsonObject feedbackBatch(const QString& uid, int number, int perBatch)
{
    QJsonArray writes;
    for (int n = 0; n < perBatch; ++n) {
        const QJsonObject data { { "userId", QJsonObject { { "string", uid } } },
            { "text", QJsonObject { { "string", QStringLiteral("batch %1").arg(number) } } } };
        writes.append(setWrite("feedbacks", QStringLiteral("B%1-%2").arg(number).arg(n), data));
    }
    return batch(writes);
}

// Server connections waiting for a lock the test holds.
int waitingOnLocks(pqxx::connection& admin)
{
    pqxx::nontransaction look(admin);
    return look
        .exec1(
            "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = current_database()")[0]
        .as<int>();
}

TEST(FeedbackQuotaTest, concurrentBatchesOfOneAccountLandNoMoreThanTheQuota)
{
    if (databaseUrl().isEmpty())
        GTEST_SKIP() << "needs the launcher's throw-away PostgreSQL cluster";
    constexpr int batches = 4;
    constexpr int perBatch = 2;
    constexpr int quota = 4; // two batches fit, whichever two
    server::ServerLimits limits = roomyLimits();
    limits.feedbacksPerAccountPerDay = quota;
    limits.maxRequestsInFlightPerAccount = batches;
    // The held batches wait for the test, however slow the machine: not for the time-outs.
    limits.lockTimeout = std::chrono::minutes(5);
    limits.statementTimeout = std::chrono::minutes(5);
    const int lanes = TestServer::postgresLanes;
    TestServer::postgresLanes = batches;
    TestServer server(limits);
    TestServer::postgresLanes = lanes;
    const QJsonObject account
        = server.post("/v1/auth/sign-up", { { "email", "eager@example.com" }, { "password", "secret1" } }).json();
    const QString token = account["token"].toString();
    const QString uid = account["user"].toObject()["uid"].toString();

    // The first feedback of every batch, inserted and not committed: each batch's write waits for
    // this transaction, so all of them are inside their transactions at once.
    pqxx::connection holder(databaseUrl().toStdString());
    pqxx::work hold(holder);
    for (int b = 0; b < batches; ++b)
        hold.exec_params("INSERT INTO documents (collection, id, data, version) "
                         "VALUES ('feedbacks', $1, '{}', nextval('document_versions'))",
            QStringLiteral("B%1-0").arg(b).toStdString());

    std::vector<int> statuses(batches);
    std::vector<std::thread> senders;
    for (int b = 0; b < batches; ++b)
        senders.emplace_back([&, b] {
            statuses[b] = server.post("/v1/documents/write", feedbackBatch(uid, b, perBatch), token).status;
        });
    pqxx::connection admin(databaseUrl().toStdString());
    const bool allHeld = TestUtils::waitUntil([&] { return waitingOnLocks(admin) == batches; });
    hold.abort();
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_TRUE(allHeld);

    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), quota / perBatch);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), batches - quota / perBatch);
    pqxx::nontransaction look(admin);
    EXPECT_EQ(look.exec1("SELECT count(*) FROM documents WHERE collection = 'feedbacks'")[0].as<int>(), quota);
}

// The same bounds on the developer store (--sqlite), which has no database to count in: a
// day's feedback and the bytes all of it holds, and a refused batch writes nothing.
TEST(FeedbackQuotaTest, theDeveloperStoreBoundsADaysFeedbackAndItsBytes)
{
    struct Case {
        const char* name;
        int perDay;
        std::size_t bytes;
        int length; // of each feedback's text
    };
    const Case cases[] = {
        { "a day's feedbacks", 2, 16 * 1024 * 1024, 10 },
        { "the bytes they hold", 50, 4096, 1500 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server::ServerLimits limits = roomyLimits();
        limits.feedbacksPerAccountPerDay = test.perDay;
        limits.maxAccountBytes = test.bytes;
        TestServer server(limits, TestServer::Database::embedded);
        const QJsonObject account
            = server.post("/v1/auth/sign-up", { { "email", "talker@example.com" }, { "password", "secret1" } }).json();
        const QString token = account["token"].toString();
        const QString uid = account["user"].toObject()["uid"].toString();
        const auto send = [&](const QString& id) {
            const QJsonObject data { { "userId", QJsonObject { { "string", uid } } },
                { "text", QJsonObject { { "string", QString(test.length, QLatin1Char('x')) } } } };
            return server.post("/v1/documents/write", batch({ setWrite("feedbacks", id, data) }), token).status;
        };
        EXPECT_EQ(send("F1"), 200);
        EXPECT_EQ(send("F2"), 200);
        EXPECT_EQ(send("F3"), 429);
        const QJsonObject get { { "collection", "feedbacks" }, { "id", "F3" } };
        EXPECT_FALSE(server.post("/v1/documents/get", get, token).json()["document"].toObject()["exists"].toBool());
    }
}

} // namespace
