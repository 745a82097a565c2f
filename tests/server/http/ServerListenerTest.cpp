// Listeners over the server's WebSocket: first snapshots, snapshots after writes, errors of
// unreadable subscriptions, malformed messages, the session ending and the connection limit.
#include "support/server/ServerTestSupport.h"

#include "cloud/CloudError.h"
#include "cloud/local/SqliteConnection.h"
#include "cloud/local/SqliteStore.h"
#include "server/http/AccountCommand.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using cloud::CloudError;
using namespace ServerTestSupport;
using ServerTestClient::Listener;

namespace {

// Snapshots and errors carry the client's own id back, so a test that holds several subscriptions
// on one connection can tell by it which of them a message answers.
QJsonObject subscribeDocument(const QString& id, const QString& collection, const QString& docId)
{
    return { { "type", "subscribe" }, { "id", id }, { "kind", "document" }, { "collection", collection },
        { "docId", docId } };
}

// Asks for the documents of the collection whose field has the given value. The filter's value
// goes as a bare string, while the document fields it is held against are sent with their type, as
// named() does.
QJsonObject subscribeQuery(const QString& id, const QString& collection, const QString& field, const QString& value)
{
    return { { "type", "subscribe" }, { "id", id }, { "kind", "query" },
        { "query",
            QJsonObject { { "collection", collection },
                { "filters", QJsonArray { QJsonObject { { "field", field }, { "value", value } } } } } } };
}

// Field values travel tagged with their type: named("A") is {"name": {"string": "A"}}. Snapshots
// bring data back in the same shape, so tests compare the whole object with what they wrote.
QJsonObject named(const QString& name)
{
    return { { "name", QJsonObject { { "string", name } } } };
}

// GoogleTest builds a new fixture for each test, so each one starts its own server and signs up
// its own account.
class ServerListenerTest : public ::testing::Test {
protected:
    // Writes over HTTP, not over the listener's socket. A failed ASSERT leaves only this helper:
    // the test is marked as failed but runs on after the call.
    void write(const QJsonObject& writes)
    {
        ASSERT_EQ(m_server.post("/v1/documents/write", writes, m_token).status, 200);
    }

    TestServer m_server;
    // Must stay below m_server: members are initialised in the order of their declaration, and
    // this one already sends a request to the running server.
    QString m_token = m_server.signUp("listener@example.com");
};

TEST_F(ServerListenerTest, subscriptionsGetTheCurrentStateThenEveryChange)
{
    // Written before anyone listens, so that the query's first snapshot has one document (T2)
    // while the document subscription on T1 starts with one that does not exist.
    write(batch({ setWrite("teams", "T2", named("A")) }));
    Listener listener(m_server.port(), m_token);
    ASSERT_TRUE(listener.isOpen());

    listener.send(subscribeDocument("doc", "teams", "T1"));
    auto first = listener.next();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["type"].toString(), "snapshot");
    EXPECT_EQ((*first)["id"].toString(), "doc");
    EXPECT_FALSE((*first)["document"].toObject()["exists"].toBool());

    listener.send(subscribeQuery("named", "teams", "name", "A"));
    auto query = listener.next();
    ASSERT_TRUE(query);
    EXPECT_EQ((*query)["id"].toString(), "named");
    EXPECT_EQ((*query)["documents"].toArray().size(), 1);

    // One write that both subscriptions cover: each hears it once.
    write(batch({ setWrite("teams", "T1", named("A")) }));
    // The two snapshots may come in either order, so they are gathered by id. Were one
    // subscription heard twice, the other's entry would be missing and the checks below would fail
    // on an empty object.
    QMap<QString, QJsonObject> heard;
    for (int i = 0; i < 2; ++i) {
        auto message = listener.next();
        ASSERT_TRUE(message);
        heard.insert((*message)["id"].toString(), *message);
    }
    EXPECT_TRUE(heard["doc"]["document"].toObject()["exists"].toBool());
    EXPECT_EQ(heard["doc"]["document"].toObject()["data"].toObject(), named("A"));
    // The query's snapshot carries its whole result and not just the change: T2 from before and
    // the new T1. T1 comes first though it was written last.
    const QJsonArray documents = heard["named"]["documents"].toArray();
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents[0].toObject()["id"].toString(), "T1");

    // A write the query no longer matches after: it leaves the result; the document is deleted.
    listener.send({ { "type", "unsubscribe" }, { "id", "named" } });
    write(batch({ QJsonObject { { "kind", "remove" }, { "collection", "teams" }, { "id", "T1" } } }));
    auto deleted = listener.next();
    ASSERT_TRUE(deleted);
    EXPECT_EQ((*deleted)["id"].toString(), "doc");
    EXPECT_FALSE((*deleted)["document"].toObject()["exists"].toBool());

    // Nothing arrives for the ended query subscription: the next message is the answer to a ping.
    write(batch({ setWrite("teams", "T3", named("A")) }));
    // T3 would match the ended query and is not the document "doc" follows. A snapshot sent ahead
    // of the pong would be read in its place and fail the check, so silence is tested without
    // waiting for a time-out.
    listener.send({ { "type", "ping" } });
    auto pong = listener.next();
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["type"].toString(), "pong");
}

TEST_F(ServerListenerTest, aWriteThatChangesNothingSendsNoSnapshot)
{
    write(batch({ setWrite("teams", "T1", named("A")) }));
    Listener listener(m_server.port(), m_token);
    listener.send(subscribeDocument("doc", "teams", "T1"));
    ASSERT_TRUE(listener.next());

    // Writes the same content again, then a different one. A snapshot for the first write would
    // arrive before the second's and still hold "A", so finding "B" in the next message shows that
    // none was sent.
    write(batch({ setWrite("teams", "T1", named("A")) }));
    write(batch({ setWrite("teams", "T1", named("B")) }));
    auto changed = listener.next();
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["document"].toObject()["data"].toObject(), named("B"));
}

TEST_F(ServerListenerTest, refusedAndMalformedSubscriptionsAnswerWithErrors)
{
    // With an empty token the connection itself opens; the refusal comes for each subscription,
    // under its id. A token whose session has ended is treated otherwise: it is turned away at the
    // upgrade.
    Listener anonymous(m_server.port(), {});
    ASSERT_TRUE(anonymous.isOpen());
    anonymous.send(subscribeDocument("doc", "teams", "T1"));
    auto denied = anonymous.next();
    ASSERT_TRUE(denied);
    EXPECT_EQ((*denied)["type"].toString(), "error");
    EXPECT_EQ((*denied)["id"].toString(), "doc");
    EXPECT_EQ((*denied)["error"].toObject()["code"].toInt(), CloudError::permissionDenied);

    Listener listener(m_server.port(), m_token);
    // In order: a kind that is unknown, a subscription without an id, and a type that is unknown.
    const QJsonObject malformed[] = {
        { { "type", "subscribe" }, { "id", "x" }, { "kind", "table" } },
        { { "type", "subscribe" }, { "kind", "document" }, { "collection", "teams" }, { "docId", "T1" } },
        { { "type", "dance" } },
    };
    for (const QJsonObject& message : malformed) {
        listener.send(message);
        auto answer = listener.next();
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["type"].toString(), "error");
        // The answer to a malformed message names no subscription, not even for the first case,
        // which did send the id "x".
        EXPECT_FALSE(answer->contains("id"));
        EXPECT_EQ((*answer)["error"].toObject()["code"].toInt(), CloudError::invalidArgument);
    }
    // The connection survived them.
    listener.send(subscribeDocument("doc", "teams", "T1"));
    auto snapshot = listener.next();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ((*snapshot)["type"].toString(), "snapshot");
}

TEST_F(ServerListenerTest, signingOutEndsTheListenersOfThatSession)
{
    Listener listener(m_server.port(), m_token);
    listener.send(subscribeDocument("doc", "teams", "T1"));
    ASSERT_TRUE(listener.next());
    ASSERT_EQ(m_server.post("/v1/auth/sign-out", {}, m_token).status, 200);

    // Another account's write is the next change the listener would have heard.
    const QString other = m_server.signUp("other@example.com");
    ASSERT_EQ(m_server.post("/v1/documents/write", batch({ setWrite("teams", "T1", named("A")) }), other).status, 200);
    // The error has to come instead of the snapshot with "A": a listener that outlived its session
    // would receive the other account's write here.
    auto ended = listener.next();
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["type"].toString(), "error");
    EXPECT_EQ((*ended)["error"].toObject()["code"].toInt(), CloudError::unauthenticated);
    EXPECT_FALSE(listener.next()); // closed by the server

    EXPECT_FALSE(Listener(m_server.port(), m_token).isOpen());
    EXPECT_EQ(ServerTestClient::upgradeStatus(m_server.port(), m_token), 401);
}

// Every way a session ends closes its listeners (1008) at once, though nothing they listen to
// changes after: over PostgreSQL through the change feed's notices, on the developer store
// (--sqlite, no feed) through the instance's own.
struct SessionEnding {
    const char* name;
    // Ends the session `token` of "leaving@example.com" on the server's store.
    std::function<void(const TestServer& server, bool developerStore, const QString& token)> end;
    // Decides what is expected of the account's second session: true means its listener must close
    // too, false that it must still answer a ping.
    bool endsEverySessionOfTheAccount;
};

// Runs the command inside the test process and directly on the store, not through the server's
// HTTP interface, so the server has to learn of the change from elsewhere.
void disableThroughTheOperatorsCommand(const TestServer& server, bool developerStore)
{
    const server::AccountCommand::Command disable { true, QStringLiteral("leaving@example.com") };
    // Takes what the command prints, which no check looks at; a file from tmpfile() is removed
    // when it is closed. The exit code is checked only after that, so a failure does not leave the
    // file open.
    std::FILE* out = std::tmpfile();
    int exitCode = 0;
    if (developerStore) {
        cloud::local::SqliteStore store(server.sqlitePath());
        exitCode = server::AccountCommand::run(disable, store, out);
    } else {
        exitCode = server::AccountCommand::run(disable, databaseUrl().toStdString(), out);
    }
    std::fclose(out);
    ASSERT_EQ(exitCode, 0);
}

// The two stores are aged through different columns: SQLite gets a creation time of 0, PostgreSQL
// an end time of 0. Neither statement has a WHERE, so both sessions of the account run out
// together.
void endEverySessionsTime(const TestServer& server, bool developerStore)
{
    if (developerStore) {
        cloud::local::SqliteConnection(server.sqlitePath()).execute("UPDATE sessions SET created_ms = 0");
        return;
    }
    pqxx::connection connection(databaseUrl().toStdString());
    // A nontransaction applies its statement at once, so no commit() is needed here, unlike with
    // pqxx::work.
    pqxx::nontransaction(connection).exec("UPDATE sessions SET expires_ms = 0");
}

TEST(ServerListenerSessionTest, everyEndOfASessionClosesItsListenersOnEveryStore)
{
    const SessionEnding endings[] = {
        { "signed out",
            [](const TestServer& server, bool, const QString& token) {
                ASSERT_EQ(server.post("/v1/auth/sign-out", {}, token).status, 200);
            },
            false },
        { "the account disabled by the operator's command",
            [](const TestServer& server, bool developerStore, const QString&) {
                disableThroughTheOperatorsCommand(server, developerStore);
            },
            true },
        { "the sessions' time up",
            [](const TestServer& server, bool developerStore, const QString&) {
                endEverySessionsTime(server, developerStore);
            },
            true },
    };
    // The developer store is always tested, PostgreSQL only when a database is configured: three
    // endings on one or two stores make three or six rounds.
    std::vector<bool> stores { true };
    if (!databaseUrl().isEmpty())
        stores.push_back(false);
    for (const bool developerStore : stores) {
        for (const SessionEnding& ending : endings) {
            SCOPED_TRACE(std::string(developerStore ? "the developer store: " : "PostgreSQL: ") + ending.name);
            // Each round has a server and store of its own, so the same address can sign up again
            // and a disabled account does not reach into the next round.
            TestServer server(
                roomyLimits(), developerStore ? TestServer::Database::embedded : TestServer::Database::fresh);
            const QString token = server.signUp("leaving@example.com");
            // A second session of the same account, which shows whether an ending takes one
            // session or all of them.
            const QString staying
                = server.post("/v1/auth/sign-in", { { "email", "leaving@example.com" }, { "password", "secret1" } })
                      .json()["token"]
                      .toString();
            Listener leaving(server.port(), token);
            Listener other(server.port(), staying);
            // Both listeners wait for their first snapshot before anything ends, so the next
            // message each of them reads belongs to the ending and not to the subscription.
            for (Listener* listener : { &leaving, &other }) {
                listener->send(subscribeDocument("doc", "teams", "T1"));
                ASSERT_TRUE(listener->next());
            }

            ending.end(server, developerStore, token);
            QList<Listener*> closing { &leaving };
            if (ending.endsEverySessionOfTheAccount)
                closing.append(&other);
            for (Listener* listener : closing) {
                const std::optional<QJsonObject> ended = listener->next(TestUtils::generousWaitMs);
                ASSERT_TRUE(ended);
                EXPECT_EQ((*ended)["type"].toString(), "error");
                EXPECT_EQ((*ended)["error"].toObject()["code"].toInt(), CloudError::unauthenticated);
                EXPECT_FALSE(listener->next(TestUtils::generousWaitMs));
                // Read only after next() has come back empty: the error message arrives first and
                // the close follows it.
                EXPECT_EQ(listener->closeCode(), 1008);
            }
            if (ending.endsEverySessionOfTheAccount)
                continue;
            // The account's other session listens on.
            other.send({ { "type", "ping" } });
            const std::optional<QJsonObject> pong = other.next();
            ASSERT_TRUE(pong);
            EXPECT_EQ((*pong)["type"].toString(), "pong");
        }
    }
}

TEST(ServerListenerLimitsTest, aClientMayOpenOnlySoManyListenerConnections)
{
    // Small enough to reach with a few calls: the third connection and the second subscription on
    // one connection are each one too many.
    server::ServerLimits limits = roomyLimits();
    limits.maxSocketsPerClient = 2;
    limits.maxSubscriptionsPerSocket = 1;
    TestServer server(limits);
    const QString token = server.signUp("sockets@example.com");

    // Held by pointer so that it can be closed in the middle of the test, while the second
    // connection stays open and keeps its place.
    auto first = std::make_unique<Listener>(server.port(), token);
    Listener second(server.port(), token);
    Listener third(server.port(), token);
    EXPECT_TRUE(first->isOpen());
    EXPECT_TRUE(second.isOpen());
    EXPECT_FALSE(third.isOpen());
    EXPECT_EQ(ServerTestClient::upgradeStatus(server.port(), token), 429);
    // Another account is not counted against this one.
    EXPECT_TRUE(Listener(server.port(), server.signUp("else@example.com")).isOpen());

    second.send(subscribeDocument("a", "teams", "T1"));
    ASSERT_TRUE(second.next());
    second.send(subscribeDocument("b", "teams", "T2"));
    // The refusal carries the id of the subscription that was one too many, so the client knows
    // that "a" is not the one meant.
    auto refused = second.next();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["id"].toString(), "b");
    EXPECT_EQ((*refused)["error"].toObject()["code"].toInt(), CloudError::resourceExhausted);

    // A closed connection gives its place back.
    first.reset();
    bool reopened = false;
    // The server sees the close soon; on a loaded machine "soon" can be seconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestUtils::generousWaitMs);
    while (!reopened && std::chrono::steady_clock::now() < giveUp) {
        // Each try is a temporary that closes again at the end of this statement, so the attempts
        // do not pile up against the limit themselves.
        reopened = Listener(server.port(), token).isOpen();
        if (!reopened)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reopened);
}

} // namespace

namespace {

// Runs SQL as the cluster's administrator from another database, so it works while the test
// database refuses connections.
void administer(const std::string& statement)
{
    std::string url = databaseUrl().toStdString();
    // Matches the slash and the question mark too, so only the database name in the path is
    // swapped and not a user of the same name. Without a match, find() gives npos and replace()
    // throws; the test checks the URL for this text before it gets here.
    url.replace(url.find("/postgres?"), std::string("/postgres?").size(), "/template1?");
    pqxx::connection connection(url);
    pqxx::nontransaction(connection).exec(statement);
}

// The test database refuses every connection (as while PostgreSQL restarts) until destroyed.
class DatabaseOutage {
public:
    DatabaseOutage()
    {
        // New connections are refused first and the open ones ended after. The other way round,
        // the server could reconnect between the two statements and keep its connection through
        // the outage.
        administer("ALTER DATABASE postgres ALLOW_CONNECTIONS false");
        administer("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'postgres'");
    }
    // Brings the database back also when a failed ASSERT leaves the test early; otherwise later
    // tests could not connect to it.
    ~DatabaseOutage() { end(); }
    void end()
    {
        // Lets the test end the outage itself: the destructor's later call finds the flag set and
        // does nothing.
        if (std::exchange(m_ended, true))
            return;
        administer("ALTER DATABASE postgres ALLOW_CONNECTIONS true");
    }

private:
    bool m_ended = false;
};

} // namespace

TEST(ServerListenerOutageTest, subscriptionsOutliveADatabaseThatCannotBeReachedForAWhile)
{
    if (databaseUrl().isEmpty() || !databaseUrl().contains(QLatin1String("/postgres?")))
        GTEST_SKIP() << "needs the launcher's throw-away PostgreSQL cluster";
    TestServer server;
    const QString token = server.signUp("outage@example.com");
    ASSERT_EQ(server.post("/v1/documents/write", batch({ setWrite("teams", "T1", named("A")) }), token).status, 200);
    Listener listener(server.port(), token);
    listener.send(subscribeDocument("before", "teams", "T1"));
    ASSERT_TRUE(listener.next(TestUtils::generousWaitMs));

    // Declared after the server, so it is destroyed before it: on an early return the database
    // accepts connections again by the time the server shuts down.
    DatabaseOutage outage;
    // A load balancer hears that this instance cannot serve now.
    EXPECT_TRUE(
        TestUtils::waitUntil([&] { return ServerTestClient::request(server.port(), "GET", "/readyz").status == 503; }));
    // The process is still healthy while it is not ready: the outage takes it out of service but
    // gives no reason to restart it.
    EXPECT_EQ(ServerTestClient::request(server.port(), "GET", "/healthz").status, 200);
    // A new listener here would miss what other instances write meanwhile: its client is sent
    // to try again (elsewhere); the open one is kept and reads again once the feed is back.
    EXPECT_EQ(ServerTestClient::upgradeStatus(server.port(), token), 503);
    // Read while the database is away: the server keeps trying instead of ending it. (The pause
    // lets it fail a few times; the test client cannot wait for "nothing" without closing.)
    listener.send(subscribeDocument("during", "teams", "T1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    outage.end();

    // The first message must be the snapshot for "during". An error would mean the server had
    // given the subscription up, and "before" has nothing to tell, since T1 still holds "A" as it
    // did before the outage.
    auto first = listener.next(TestUtils::generousWaitMs);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["type"].toString(), "snapshot") << QJsonDocument(*first).toJson().toStdString();
    EXPECT_EQ((*first)["id"].toString(), "during");

    EXPECT_TRUE(
        TestUtils::waitUntil([&] { return ServerTestClient::request(server.port(), "GET", "/readyz").status == 200; }));
    // 101 is HTTP's Switching Protocols, a successful WebSocket upgrade. It is asked for only once
    // /readyz answers 200 again, because until then the upgrade may still be refused.
    EXPECT_EQ(ServerTestClient::upgradeStatus(server.port(), token), 101);

    // Both subscriptions hear the next change.
    ASSERT_EQ(server.post("/v1/documents/write", batch({ setWrite("teams", "T1", named("B")) }), token).status, 200);
    // A set of ids, because the order is open and a snapshot may be repeated: the loop ends when
    // both "before" and "during" have been heard, and a message of another type fails the test.
    QSet<QString> heard;
    while (heard.size() < 2) {
        auto message = listener.next(TestUtils::generousWaitMs);
        ASSERT_TRUE(message);
        ASSERT_EQ((*message)["type"].toString(), "snapshot") << QJsonDocument(*message).toJson().toStdString();
        heard.insert((*message)["id"].toString());
    }
}
