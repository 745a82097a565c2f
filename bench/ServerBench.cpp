// Speed of quibly-server on this machine: N clients, each writing its own user document over
// HTTP (one kept-alive connection, as the app's network stack does) and listening to it on a
// WebSocket (as a second device of the same account).
//   tests/support/postgres/with-postgres.sh build/bench/ServerBench [options] [N ...]   (PostgreSQL)
//   build/bench/ServerBench [options] [N ...]                                          (in-memory SQLite)
// Options:
//   --lanes L      database connections of the server (default: the server's own default)
//   --every MS     each client writes once every MS milliseconds (default 0: as fast as it can,
//                  the next write as soon as the previous one was delivered)
//   --seconds S    how long the clients write (default 5)
// Prints, per N (default 1 10 100 1000): writes per second, and p50/p99 of the awaited update
// and of the delivery to the listener (from the moment the write was due to the snapshot's
// arrival, so a write that had to wait behind a slow one counts its wait too).
// Goals at 100 clients: update p99 < 10 ms, delivery p99 < 20 ms.
// Then one query over 10,000 documents (1,000 of them match): p50/p99 of the answer.
// Then a team's administrator renaming the team, alone and while 4 strangers keep sending
// batches that first touch that team and then make 400 large updates of their own document
// (refused, as the rules refuse them), with no request rate limit, so that every attack batch
// reaches the backend: p50/p99 of the administrator's write in both cases.
// Goal: p50 under attack within 5 times p50 alone: what is left of the attack is reading its
// requests, never a wait for the team's row (that wait was 21 s before batches were prechecked).
#include "support/server/ServerTestSupport.h"

#include "server/http/OpenFileLimit.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace ServerTestSupport;
using Clock = std::chrono::steady_clock;

namespace {

struct Pace {
    int everyMs = 0; // 0: the next write as soon as the last one was delivered
    int seconds = 5;
};

struct Samples {
    std::vector<double> updates;
    std::vector<double> deliveries;
    int failures = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits for the snapshot carrying `data`; false when none comes.
bool awaitDelivery(ServerTestClient::Listener& listener, const QJsonObject& data)
{
    while (true) {
        const auto message = listener.next();
        if (!message)
            return false;
        if ((*message)["document"].toObject()["data"].toObject() == data)
            return true;
    }
}

// Every client signed up and listening; then the clock starts.
struct StartLine {
    explicit StartLine(int clients)
        : barrier(clients, Completion { this })
    {
    }
    struct Completion {
        StartLine* line;
        void operator()() noexcept { line->start = Clock::now(); }
    };
    std::barrier<Completion> barrier;
    Clock::time_point start;
};

// One client: signs up, listens to its own document, then writes it again and again.
Samples runClient(const TestServer& server, int c, const Pace& pace, StartLine& line)
{
    Samples samples;
    const auto reply = server.post(
        "/v1/auth/sign-up", { { "email", QStringLiteral("bench%1@example.com").arg(c) }, { "password", "secret1" } });
    const QString token = reply.json()["token"].toString();
    const QString uid = reply.json()["user"].toObject()["uid"].toString();
    ServerTestClient::Listener listener(server.port(), token);
    ServerTestClient::Connection connection(server.port());
    listener.send({ { "type", "subscribe" }, { "id", "me" }, { "kind", "document" }, { "collection", "users" },
        { "docId", uid } });
    const bool listening = listener.next().has_value();
    line.barrier.arrive_and_wait();
    if (!listening)
        return { {}, {}, 1 };
    const Clock::time_point start = line.start;
    // Paced clients start spread over one period, not all at once.
    auto due
        = start + std::chrono::milliseconds(pace.everyMs == 0 ? 0 : QRandomGenerator::global()->bounded(pace.everyMs));
    const auto end = start + std::chrono::seconds(pace.seconds);
    for (int i = 1; due < end; ++i) {
        std::this_thread::sleep_until(due);
        const auto sent = pace.everyMs == 0 ? Clock::now() : due;
        const QJsonObject data { { "count", QJsonObject { { "int", QString::number(i) } } } };
        if (connection.post("/v1/documents/write", batch({ setWrite("users", uid, data) }), token).status != 200)
            return ++samples.failures, samples;
        samples.updates.push_back(msSince(sent));
        if (!awaitDelivery(listener, data))
            return ++samples.failures, samples;
        samples.deliveries.push_back(msSince(sent));
        due = pace.everyMs == 0 ? Clock::now() : due + std::chrono::milliseconds(pace.everyMs);
    }
    return samples;
}

void runClients(int clients, const Pace& pace)
{
    TestServer server;
    std::mutex mutex;
    Samples all;
    std::vector<std::thread> threads;
    StartLine line(clients);
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const Samples mine = runClient(server, c, pace, line);
            std::lock_guard lock(mutex);
            all.updates.insert(all.updates.end(), mine.updates.begin(), mine.updates.end());
            all.deliveries.insert(all.deliveries.end(), mine.deliveries.begin(), mine.deliveries.end());
            all.failures += mine.failures;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::max(msSince(line.start), 1.0) / 1000;
    std::printf("%6d clients  %8.0f writes/s  update p50 %6.2f ms  p99 %7.2f ms  delivery p50 %6.2f ms  p99 %7.2f ms"
                "  failures %d\n",
        clients, double(all.updates.size()) / seconds, percentile(all.updates, 0.5), percentile(all.updates, 0.99),
        percentile(all.deliveries, 0.5), percentile(all.deliveries, 0.99), all.failures);
    std::fflush(stdout);
}

// 10,000 documents written in full batches, then the same equality query again and again.
void runQuery()
{
    constexpr int documents = 10000;
    constexpr int perBatch = 500;
    constexpr int rounds = 30;
    TestServer server;
    const auto reply = server.post("/v1/auth/sign-up", { { "email", "query@example.com" }, { "password", "secret1" } });
    const QString token = reply.json()["token"].toString();
    for (int first = 0; first < documents; first += perBatch) {
        QJsonArray writes;
        for (int i = first; i < first + perBatch; ++i) {
            const QString group = i % 10 == 0 ? QStringLiteral("match") : QStringLiteral("other");
            writes.append(setWrite("items", QStringLiteral("item%1").arg(i, 5, 10, QLatin1Char('0')),
                { { "group", QJsonObject { { "string", group } } } }));
        }
        if (server.post("/v1/documents/write", batch(writes), token).status != 200) {
            std::printf("query: writing the documents failed\n");
            return;
        }
    }
    const QJsonObject query { { "collection", "items" },
        { "filters", QJsonArray { QJsonObject { { "field", "group" }, { "value", "match" } } } } };
    std::vector<double> times;
    qsizetype found = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto sent = Clock::now();
        found = server.post("/v1/documents/query", query, token).json()["documents"].toArray().size();
        times.push_back(msSince(sent));
    }
    std::printf("query over %d documents: %lld found  p50 %6.2f ms  p99 %7.2f ms\n", documents,
        static_cast<long long>(found), percentile(times, 0.5), percentile(times, 0.99));
    std::fflush(stdout);
}

std::vector<double> renameTimes(const TestServer& server, const QString& token, const QString& teamId, int rounds)
{
    std::vector<double> times;
    ServerTestClient::Connection connection(server.port());
    for (int r = 0; r < rounds; ++r) {
        const QJsonObject rename { { "kind", "update" }, { "collection", "teams" }, { "id", teamId },
            { "updates", QJsonObject { { "name", QJsonObject { { "string", QStringLiteral("Team %1").arg(r) } } } } } };
        const auto sent = Clock::now();
        if (connection.post("/v1/documents/write", batch({ rename }), token).status != 200)
            std::printf("attack: the administrator's write failed\n");
        times.push_back(msSince(sent));
    }
    return times;
}

// Signs up; the account's own user document exists afterwards.
std::pair<QString, QString> account(const TestServer& server, const QString& email)
{
    const auto reply = server.post("/v1/auth/sign-up", { { "email", email }, { "password", "secret1" } });
    const QString token = reply.json()["token"].toString();
    const QString uid = reply.json()["user"].toObject()["uid"].toString();
    server.post("/v1/documents/write",
        batch({ setWrite("users", uid,
            { { "uid", QJsonObject { { "string", uid } } }, { "email", QJsonObject { { "string", email } } } }) }),
        token);
    return { token, uid };
}

void runAttack()
{
    constexpr int rounds = 200;
    constexpr int attackers = 4;
    TestServer server(roomyLimits(), TestServer::Database::fresh, cloud::local::AccessRules::Mode::app);
    const auto [token, uid] = account(server, QStringLiteral("admin@example.com"));
    const QString teamId = QStringLiteral("T");
    const QJsonObject ids { { "array", QJsonArray { QJsonObject { { "string", uid } } } } };
    server.post("/v1/documents/write",
        batch({ setWrite("teams", teamId,
            { { "teamId", QJsonObject { { "string", teamId } } }, { "name", QJsonObject { { "string", "Team" } } },
                { "memberIds", ids }, { "adminIds", ids }, { "totalUsageCount", QJsonObject { { "int", "0" } } } }) }),
        token);
    const std::vector<double> alone = renameTimes(server, token, teamId, rounds);

    std::atomic<bool> attacking = true;
    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    for (int a = 0; a < attackers; ++a) {
        threads.emplace_back([&, a] {
            const auto [attackToken, attackUid] = account(server, QStringLiteral("stranger%1@example.com").arg(a));
            QJsonArray writes { QJsonObject { { "kind", "update" }, { "collection", "teams" }, { "id", teamId },
                { "updates", QJsonObject { { "name", QJsonObject { { "string", "taken" } } } } } } };
            for (int i = 0; i < 400; ++i)
                writes.append(QJsonObject { { "kind", "update" }, { "collection", "users" }, { "id", attackUid },
                    { "updates",
                        QJsonObject { { QStringLiteral("f%1").arg(i),
                            QJsonObject { { "string", QString(1000, QLatin1Char('x')) } } } } } });
            // Built once: the attackers' own JSON writing is not the server's work.
            const QByteArray body = QJsonDocument(batch(writes)).toJson(QJsonDocument::Compact);
            while (attacking) {
                if (ServerTestClient::request(server.port(), "POST", "/v1/documents/write", body, attackToken).status
                    != 200)
                    ++refused;
            }
        });
    }
    const std::vector<double> attacked = renameTimes(server, token, teamId, rounds);
    attacking = false;
    for (std::thread& thread : threads)
        thread.join();
    std::printf("administrator's write alone: p50 %6.2f ms  p99 %7.2f ms;  under attack: p50 %6.2f ms  p99 %7.2f ms"
                "  (%d attack batches refused)\n",
        percentile(alone, 0.5), percentile(alone, 0.99), percentile(attacked, 0.5), percentile(attacked, 0.99),
        refused.load());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // Server and clients share this process: 1,000 clients hold four sockets each.
    server::raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    TestServer::postgresLanes = server::ServerSettings {}.backendThreads;
    Pace pace;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--lanes") == 0 && hasValue)
            TestServer::postgresLanes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--every") == 0 && hasValue)
            pace.everyMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
            pace.seconds = std::atoi(argv[++i]);
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = { 1, 10, 100, 1000 };
    std::printf("store: %s", databaseUrl().isEmpty() ? "in-memory SQLite" : "PostgreSQL");
    if (!databaseUrl().isEmpty())
        std::printf(", %d database connections", TestServer::postgresLanes);
    if (pace.everyMs > 0)
        std::printf(", each client writes every %d ms", pace.everyMs);
    else
        std::printf(", each client writes again as soon as its last write was delivered");
    std::printf("\n");
    for (int clients : counts)
        runClients(clients, pace);
    runQuery();
    runAttack();
    return 0;
}
