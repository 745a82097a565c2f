// Speed of quibly-server on this machine: N clients, each writing its own user document over
// HTTP and listening to it on a second connection (as a second device of the same account).
//   tests/support/postgres/with-postgres.sh build/bench/ServerBench [N ...]   (PostgreSQL)
//   build/bench/ServerBench [N ...]                                          (in-memory SQLite)
// Prints, per N (default 1 10 100): writes per second, and p50/p99 of the awaited update and
// of the delivery to the listener (from sending the write to the snapshot's arrival).
// Goals at 100 clients: update p99 < 10 ms, delivery p99 < 20 ms.
// Then one query over 10,000 documents (1,000 of them match): p50/p99 of the answer.
#include "server/ServerTestSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace ServerTestSupport;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int writesPerClient = 30;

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

void runClients(int clients)
{
    TestServer server;
    std::mutex mutex;
    std::vector<double> updates;
    std::vector<double> deliveries;
    int failures = 0;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const auto reply = server.post("/v1/auth/sign-up", {{"email", QStringLiteral("bench%1@example.com").arg(c)},
                                                                 {"password", "secret1"}});
            const QString token = reply.json()["token"].toString();
            const QString uid = reply.json()["user"].toObject()["uid"].toString();
            ServerTestClient::Listener listener(server.port(), token);
            listener.send({{"type", "subscribe"}, {"id", "me"}, {"kind", "document"}, {"collection", "users"}, {"docId", uid}});
            std::vector<double> myUpdates;
            std::vector<double> myDeliveries;
            int myFailures = listener.next() ? 0 : 1;
            for (int i = 1; i <= writesPerClient && !myFailures; ++i) {
                const QJsonObject data{{"count", QJsonObject{{"int", QString::number(i)}}}};
                const auto sent = Clock::now();
                if (server.post("/v1/documents/write", batch({setWrite("users", uid, data)}), token).status != 200) {
                    ++myFailures;
                    break;
                }
                myUpdates.push_back(msSince(sent));
                while (true) {
                    const auto message = listener.next();
                    if (!message) {
                        ++myFailures;
                        break;
                    }
                    if ((*message)["document"].toObject()["data"].toObject() == data) {
                        myDeliveries.push_back(msSince(sent));
                        break;
                    }
                }
            }
            std::lock_guard lock(mutex);
            updates.insert(updates.end(), myUpdates.begin(), myUpdates.end());
            deliveries.insert(deliveries.end(), myDeliveries.begin(), myDeliveries.end());
            failures += myFailures;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = msSince(start) / 1000;
    std::printf("%6d clients  %8.0f writes/s  update p50 %6.2f ms  p99 %7.2f ms  delivery p50 %6.2f ms  p99 %7.2f ms"
                "  failures %d\n",
                clients, double(updates.size()) / seconds, percentile(updates, 0.5), percentile(updates, 0.99),
                percentile(deliveries, 0.5), percentile(deliveries, 0.99), failures);
    std::fflush(stdout);
}

// 10,000 documents written in full batches, then the same equality query again and again.
void runQuery()
{
    constexpr int documents = 10000;
    constexpr int perBatch = 500;
    constexpr int rounds = 30;
    TestServer server;
    const auto reply = server.post("/v1/auth/sign-up", {{"email", "query@example.com"}, {"password", "secret1"}});
    const QString token = reply.json()["token"].toString();
    for (int first = 0; first < documents; first += perBatch) {
        QJsonArray writes;
        for (int i = first; i < first + perBatch; ++i) {
            const QString group = i % 10 == 0 ? QStringLiteral("match") : QStringLiteral("other");
            writes.append(setWrite("items", QStringLiteral("item%1").arg(i, 5, 10, QLatin1Char('0')),
                                   {{"group", QJsonObject{{"string", group}}}}));
        }
        if (server.post("/v1/documents/write", batch(writes), token).status != 200) {
            std::printf("query: writing the documents failed\n");
            return;
        }
    }
    const QJsonObject query{{"collection", "items"},
                            {"filters", QJsonArray{QJsonObject{{"field", "group"}, {"value", "match"}}}}};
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("store: %s\n", databaseUrl().isEmpty() ? "in-memory SQLite" : "PostgreSQL");
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1, 10, 100};
    for (int clients : counts)
        runClients(clients);
    runQuery();
    return 0;
}
