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
//   --writes-only  only the clients' writes (no query, no administrator's rename)
//   --query-only   only the query; its 10,000 documents stay in the database afterwards, for
//                  the same query through psql or pgbench (bench/server_ratio.sh)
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
//   --program P    instead: the quibly-server program P in a process of its own (PostgreSQL only),
//                  each client an app that founded its team and counts replies in the team's
//                  usage count, every batch with an idempotency key, as the app writes; writes/s,
//                  p50/p99 of the awaited write and of the delivery to the team's listener, and
//                  the server's processor time
//   --attacks      instead: one legitimate client writing every 100 ms (p50/p99 of the awaited
//                  write) on a server with the production settings (limits, access rules, password
//                  hashing, mail), quiet and then while each denial-of-service pattern runs against
//                  it from this machine (PostgreSQL only: the reset page needs the mail store)
//   --costly-writes  instead: the costliest writes one account can send within the production
//                  limits, each alone (CPU time of this process, which runs the server, per request;
//                  the client only sends bytes built beforehand; PostgreSQL's own processes are not
//                  counted), then a bystander's reads (p50/p99) quiet and while the costliest of them
//                  comes from one account on 16 connections at once, as fast as it is answered.
//                  Goal: each write <= 50 ms of CPU; the bystander's p99 within 2 times the quiet one.
//                  With --seconds 0, only the writes. Under valgrind --tool=callgrind, each write's
//                  last repetition is dumped on its own (callgrind.out.*.N, named after the write):
//                  its instruction count, repeatable on a loaded machine (add up the functions' own
//                  costs: the file's total also counts the threads' loops that span the dump).
//   --in-flight N  with --attacks or --costly-writes: each account's requests on the database
//                  connections at once (default: the server's own, a quarter of the connections)
#include "support/server/ServerTestSupport.h"

#include "server/http/OpenFileLimit.h"

#include "cloud/wire/IdempotencyKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    constexpr int rounds = 100;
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
    // One kept-alive connection, as psql and pgbench hold theirs.
    ServerTestClient::Connection connection(server.port());
    for (int r = 0; r < rounds; ++r) {
        // The clock stops at the answer: reading it is the client's work, not the server's.
        const auto sent = Clock::now();
        const auto answer = connection.post("/v1/documents/query", query, token);
        times.push_back(msSince(sent));
        found = answer.json()["documents"].toArray().size();
    }
    double total = 0;
    for (double time : times)
        total += time;
    std::printf("query over %d documents: %lld found  mean %6.2f ms  p50 %6.2f ms  p99 %7.2f ms\n", documents,
        static_cast<long long>(found), total / double(times.size()), percentile(times, 0.5), percentile(times, 0.99));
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

// ---- Denial of service: the legitimate write while an attack runs ----

// A plain HTTP/1.1 connection over a POSIX socket whose every wait has an end, so that a server
// the attack has jammed shows up as a failed write instead of a hung benchmark.
class RawHttp {
public:
    // `source`: the loopback address to connect from (the server counts connections per address).
    explicit RawHttp(quint16 port, quint32 source = INADDR_LOOPBACK)
        : m_port(port)
        , m_source(source)
    {
    }
    ~RawHttp() { close(); }
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    // Sends bytes without waiting for an answer (a request left half-sent); false when the
    // connection could not be made or broke.
    bool send(const std::string& bytes)
    {
        if (m_fd < 0 && !open())
            return false;
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return close(), false;
            sent += std::size_t(n);
        }
        return true;
    }

    // The status of the answer to `request` (kept alive unless the server closes); 0 when the
    // connection failed or no whole answer came within `timeoutMs`.
    int exchange(const std::string& request, int timeoutMs = 10000)
    {
        if (!send(request))
            return 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string answer;
        std::size_t headerEnd = std::string::npos;
        std::size_t total = std::string::npos;
        while (total == std::string::npos || answer.size() < total) {
            if (!receive(answer, deadline))
                return close(), 0;
            if (headerEnd == std::string::npos && (headerEnd = answer.find("\r\n\r\n")) != std::string::npos)
                total = headerEnd + 4 + contentLength(answer.substr(0, headerEnd));
        }
        if (QByteArray::fromStdString(answer.substr(0, headerEnd)).toLower().contains("connection: close"))
            close();
        return std::atoi(answer.c_str() + std::min<std::size_t>(9, answer.size()));
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    bool open()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(m_source);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
            || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return close(), false;
        return true;
    }

    bool receive(std::string& into, Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready { m_fd, POLLIN, 0 };
        if (left <= 0 || ::poll(&ready, 1, int(left)) != 1)
            return false;
        char chunk[16 * 1024];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        into.append(chunk, std::size_t(n));
        return true;
    }

    static std::size_t contentLength(const std::string& header)
    {
        const QByteArray lower = QByteArray::fromStdString(header).toLower();
        const qsizetype at = lower.indexOf("content-length:");
        return at < 0 ? 0 : std::size_t(lower.mid(at + 15, lower.indexOf('\r', at) - at - 15).trimmed().toLongLong());
    }

    quint16 m_port;
    quint32 m_source;
    int m_fd = -1;
};

std::string httpRequest(const char* method, const QString& target, const QByteArray& body, const QString& token = {},
    const char* contentType = "application/json")
{
    std::string request = std::string(method) + " " + target.toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toStdString() + "\r\n";
    request += std::string("Content-Type: ") + contentType + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body.toStdString();
    return request;
}

std::string jsonPost(const QString& target, const QJsonObject& body, const QString& token)
{
    return httpRequest("POST", target, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

QJsonObject tagged(const char* kind, const QJsonValue& value)
{
    return { { QString::fromLatin1(kind), value } };
}

QString randomText(int hexDigits)
{
    QString text;
    while (text.size() < hexDigits)
        text += QString::number(QRandomGenerator::global()->generate(), 16);
    return text.left(hexDigits);
}

QJsonObject updateWrite(const QString& collection, const QString& id, const QJsonObject& updates)
{
    return { { "kind", "update" }, { "collection", collection }, { "id", id }, { "updates", updates } };
}

// The attacked server: production limits, the app's access rules, password hashing at its real
// cost and a mail relay (so that the reset page is served), with the legitimate user, its user
// document and its team in place.
// The production limits but for the one --in-flight asks for (0: the server's default).
int arenaInFlight = 0;

server::ServerLimits arenaLimits()
{
    server::ServerLimits limits;
    limits.maxRequestsInFlightPerAccount = arenaInFlight;
    return limits;
}

struct Arena {
    static inline const QString teamId = QStringLiteral("benchteam");

    Arena()
        : server(arenaLimits(), TestServer::Database::fresh, cloud::local::AccessRules::Mode::app,
            MailSettings { loopbackRelay(9) })
    {
        std::tie(token, uid) = signUp("legit@example.com");
        RawHttp connection(server.port());
        const int status = connection.exchange(jsonPost("/v1/documents/write",
            batch({ setWrite("teams", teamId,
                { { "teamId", tagged("string", teamId) }, { "name", tagged("string", "Bench") },
                    { "memberIds", tagged("array", QJsonArray { tagged("string", uid) }) },
                    { "adminIds", tagged("array", QJsonArray { tagged("string", uid) }) },
                    { "totalUsageCount", tagged("int", "0") } }) }),
            token));
        if (status != 200)
            std::printf("  (the team was refused: %d)\n", status);
    }

    // Token and uid of a new account.
    std::pair<QString, QString> signUp(const QString& email) const
    {
        const auto reply = server.post("/v1/auth/sign-up", { { "email", email }, { "password", "secret1-secret1" } });
        return { reply.json()["token"].toString(), reply.json()["user"].toObject()["uid"].toString() };
    }

    // The legitimate user's own document, as the app writes it.
    std::string legitWrite(int i) const
    {
        return jsonPost("/v1/documents/write",
            batch({ setWrite("users", uid,
                { { "uid", tagged("string", uid) }, { "email", tagged("string", "legit@example.com") },
                    { "count", tagged("int", QString::number(i)) } }) }),
            token);
    }

    TestServer server;
    QString token;
    QString uid;
};

// What the attackers' requests got: counted by answer, so that a figure shows whether the server
// refused the attack early (429, 401) or did the work.
struct Tally {
    std::atomic<long> sent = 0;
    std::atomic<long> ok = 0; // 2xx, 101
    std::atomic<long> refused = 0; // 4xx but 429
    std::atomic<long> limited = 0; // 429
    std::atomic<long> failed = 0; // 5xx, or no answer in time
    std::atomic<long> delivered = 0; // snapshots that reached an attacking listener
    void count(int status)
    {
        ++sent;
        if (status == 429)
            ++limited;
        else if (status >= 400 && status < 500)
            ++refused;
        else if (status >= 100 && status < 400)
            ++ok;
        else
            ++failed;
    }
};

// One attacker thread: runs until `stop`, counting its requests in the tally.
using AttackLoop = std::function<void(const std::atomic<bool>& stop, Tally& tally)>;

struct Attack {
    const char* name;
    int threads;
    // Prepares the attack on the arena (accounts, documents) and returns its loop.
    std::function<AttackLoop(Arena&)> prepare;
};

// Many connections from one address, each holding a request it never finishes.
AttackLoop halfSentConnections(Arena& arena)
{
    const quint16 port = arena.server.port();
    return [port](const std::atomic<bool>& stop, Tally& tally) {
        constexpr int connections = 5000;
        std::vector<std::unique_ptr<RawHttp>> held;
        while (!stop && held.size() < connections) {
            auto connection = std::make_unique<RawHttp>(port);
            if (!connection->send("POST /v1/documents/write HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Len"))
                break;
            held.push_back(std::move(connection));
            ++tally.sent;
        }
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
}

// Reset-page posts with made-up tokens: each new password is hashed before the token is looked up.
AttackLoop bogusResetPosts(Arena& arena)
{
    const quint16 port = arena.server.port();
    return [port](const std::atomic<bool>& stop, Tally& tally) {
        RawHttp connection(port);
        while (!stop) {
            const QString password = randomText(16);
            const QByteArray form
                = QStringLiteral("token=%1&password=%2&confirm=%2&lang=en").arg(randomText(32), password).toUtf8();
            tally.count(connection.exchange(
                httpRequest("POST", "/reset", form, {}, "application/x-www-form-urlencoded"), 30000));
        }
    };
}

// Writes under random bearer tokens: every token is a new rate-limit bucket and a session lookup.
AttackLoop randomBearerTokens(Arena& arena)
{
    const quint16 port = arena.server.port();
    const QString uid = arena.uid;
    return [port, uid](const std::atomic<bool>& stop, Tally& tally) {
        RawHttp connection(port);
        const QJsonObject writes = batch({ setWrite("users", uid, { { "x", tagged("int", "1") } }) });
        while (!stop) {
            tally.count(connection.exchange(jsonPost("/v1/documents/write", writes, randomText(40))));
        }
    };
}

// A signed-in stranger's batches of the most writes a batch takes, each near the body limit,
// all against the legitimate user's team and all refused by its rules.
AttackLoop strangersRefusedBatch(Arena& arena)
{
    const auto [token, uid] = arena.signUp("stranger@example.com");
    QJsonArray writes;
    const QString padding(1500, QLatin1Char('p'));
    for (int i = 0; i < server::ServerLimits {}.maxBatchWrites; ++i)
        writes.append(updateWrite("teams", Arena::teamId,
            { { "memberIds", tagged("arrayUnion", QJsonArray { tagged("string", uid) }) },
                { "note", tagged("string", padding) } }));
    const std::string request = jsonPost("/v1/documents/write", batch(writes), token);
    const quint16 port = arena.server.port();
    return [port, request](const std::atomic<bool>& stop, Tally& tally) {
        RawHttp connection(port);
        while (!stop) {
            tally.count(connection.exchange(request, 30000));
        }
    };
}

// Accounts (one per database connection of the server, each on a connection of its own) fill
// their own documents with a long list, then remove as many other items from it again and again:
// every item of the list is compared with every item to remove.
AttackLoop largeArrayRemove(Arena& arena)
{
    constexpr int items = 20000;
    QJsonArray kept;
    QJsonArray removed;
    for (int i = 0; i < items; ++i) {
        kept.append(tagged("string", QStringLiteral("kept%1").arg(i)));
        removed.append(tagged("string", QStringLiteral("gone%1").arg(i)));
    }
    auto requests = std::make_shared<std::vector<std::string>>();
    RawHttp setup(arena.server.port());
    for (int a = 0; a < TestServer::postgresLanes; ++a) {
        const auto [token, uid] = arena.signUp(QStringLiteral("remover%1@example.com").arg(a));
        const int status = setup.exchange(jsonPost("/v1/documents/write",
            batch({ setWrite("users", uid, { { "uid", tagged("string", uid) }, { "list", tagged("array", kept) } }) }),
            token));
        if (status != 200)
            std::printf("  (the long list was refused: %d)\n", status);
        requests->push_back(jsonPost("/v1/documents/write",
            batch({ updateWrite("users", uid, { { "list", tagged("arrayRemove", removed) } }) }), token));
    }
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    const quint16 port = arena.server.port();
    return [port, requests, next](const std::atomic<bool>& stop, Tally& tally) {
        const std::string& request = (*requests)[(*next)++ % requests->size()];
        RawHttp connection(port);
        while (!stop)
            tally.count(connection.exchange(request, 30000));
    };
}

// A listener's answer counted as an HTTP answer would be: a snapshot, an error or nothing.
int answerStatus(const std::optional<QJsonObject>& answer)
{
    if (!answer)
        return 0;
    if ((*answer)["type"] == "error") {
        // The account's request rate counts subscribing too.
        const int code = (*answer)["error"].toObject()["code"].toInt();
        return code == cloud::CloudError::resourceExhausted ? 429 : 400;
    }
    return 101;
}

// One account with every listener connection it may open, each with every subscription it may
// to the account's own document, which it then writes again and again: one write, a snapshot
// for each subscription. (Subscribing counts against the account's request rate, so it holds
// the ones the rate let through.)
AttackLoop manySubscriptions(Arena& arena)
{
    const auto [token, uid] = arena.signUp("listener@example.com");
    const QString attackerToken = token;
    const QString attackerUid = uid;
    const quint16 port = arena.server.port();
    const int perSocket = server::ServerLimits {}.maxSubscriptionsPerSocket;
    return [port, attackerToken, attackerUid, perSocket](const std::atomic<bool>& stop, Tally& tally) {
        ServerTestClient::Listener listener(port, attackerToken);
        for (int id = 0; id < perSocket && !stop && listener.isOpen(); ++id)
            listener.send({ { "type", "subscribe" }, { "id", QString::number(id) }, { "kind", "document" },
                { "collection", "users" }, { "docId", attackerUid } });
        for (int id = 0; id < perSocket && !stop; ++id)
            tally.count(answerStatus(listener.next()));
        // Paced under the account's request rate, which the subscribing has drained.
        RawHttp connection(port);
        auto due = Clock::now();
        for (int i = 0; !stop; ++i) {
            tally.count(connection.exchange(jsonPost("/v1/documents/write",
                batch({ setWrite("users", attackerUid,
                    { { "uid", tagged("string", attackerUid) }, { "n", tagged("int", QString::number(i)) } }) }),
                attackerToken)));
            due += std::chrono::milliseconds(1000);
            while (!stop && Clock::now() < due)
                tally.delivered += listener.next(10) ? 1 : 0;
        }
    };
}

// The legitimate user writes every 100 ms (within its rate limit) for `seconds`.
Samples legitimateWrites(const Arena& arena, int seconds)
{
    Samples samples;
    // Another machine than the attackers' (127.0.0.1): a cap per address must not stop it.
    RawHttp connection(arena.server.port(), INADDR_LOOPBACK + 1);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto due = Clock::now();
    // A write that waited past the end ends the run: the writes it held up are never sent.
    for (int i = 1; due < end && Clock::now() < end; ++i, due += std::chrono::milliseconds(100)) {
        std::this_thread::sleep_until(due);
        const int status = connection.exchange(arena.legitWrite(i));
        if (status == 200)
            samples.updates.push_back(msSince(due));
        else if (++samples.failures == 1)
            std::printf("  (the legitimate write failed: %d)\n", status);
    }
    return samples;
}

void runAttack(const Attack& attack, int seconds)
{
    Arena arena;
    std::atomic<bool> stop = false;
    Tally tally;
    std::vector<std::thread> attackers;
    if (attack.prepare) {
        const AttackLoop loop = attack.prepare(arena);
        for (int t = 0; t < attack.threads; ++t)
            attackers.emplace_back([&stop, &tally, loop] { loop(stop, tally); });
        // The attack takes hold before the clock starts.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const long before = tally.sent;
    const Samples samples = legitimateWrites(arena, seconds);
    const long during = tally.sent - before;
    stop = true;
    for (std::thread& attacker : attackers)
        attacker.join();
    // A write without an answer within 10 s counts as failed, not in the percentiles.
    std::printf("%-30s write p50 %8.2f ms  p99 %8.2f ms  failed %3d of %4zu | attacker: %6ld sent (%6ld while "
                "measured); answers ok %ld, refused %ld, 429 %ld, 5xx or none %ld; snapshots %ld\n",
        attack.name, percentile(samples.updates, 0.5), percentile(samples.updates, 0.99), samples.failures,
        samples.updates.size() + std::size_t(samples.failures), long(tally.sent), during, long(tally.ok),
        long(tally.refused), long(tally.limited), long(tally.failed), long(tally.delivered));
    std::fflush(stdout);
}

void runAttacks(int seconds)
{
    if (databaseUrl().isEmpty()) {
        std::printf("attacks: run under tests/support/postgres/with-postgres.sh (the reset page needs PostgreSQL)\n");
        return;
    }
    TestServer::passwordCost = cloud::local::PasswordHasher::Cost::interactive;
    const int sockets = server::ServerLimits {}.maxSocketsPerClient;
    // As many attacking connections as the server has database connections, where the attack
    // needs them all busy.
    const int lanes = TestServer::postgresLanes;
    const std::vector<Attack> attacks {
        { "quiet", 0, nullptr },
        { "5,000 half-sent connections", 1, halfSentConnections },
        { "bogus reset posts", lanes, bogusResetPosts },
        { "random bearer tokens", 4, randomBearerTokens },
        { "stranger's refused batch", lanes, strangersRefusedBatch },
        { "arrayRemove 20k of 20k", lanes, largeArrayRemove },
        { "subscriptions of one account", sockets, manySubscriptions },
    };
    std::printf("attacks: the legitimate user writes every 100 ms for %d s; connections per attack: bogus reset "
                "posts, refused batch and arrayRemove %d (the database connections), random tokens 4, "
                "subscriptions %d x %d\n",
        seconds, lanes, sockets, server::ServerLimits {}.maxSubscriptionsPerSocket);
    for (const Attack& attack : attacks)
        runAttack(attack, seconds);
}

double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The account's own document as the rules let it write it, with `count` fields in all.
QJsonObject manyFields(const QString& uid, const QString& email, int count)
{
    QJsonObject data { { "uid", tagged("string", uid) }, { "email", tagged("string", email) } };
    for (int i = 0; data.size() < count; ++i)
        data.insert(QStringLiteral("f%1").arg(i), tagged("int", QString::number(i)));
    return data;
}

// One costly write: the account it comes from, what is stored first, and the request.
struct CostlyWrite {
    const char* name;
    QString token;
    std::string prepare;
    std::string request;
};

std::vector<CostlyWrite> costlyWrites(const Arena& arena)
{
    const server::ServerLimits limits;
    const int cap = int(limits.maxDocumentFields);
    std::vector<CostlyWrite> writes;
    const auto add = [&](const char* name, const QString& email, auto build) {
        const auto [token, uid] = arena.signUp(email);
        const auto [prepare, request] = build(uid, email);
        writes.push_back(
            { name, token, prepare.isEmpty() ? std::string() : jsonPost("/v1/documents/write", prepare, token),
                jsonPost("/v1/documents/write", request, token) });
    };
    add("40,000 fields (past the cap)", "wide@bench.example", [](const QString& uid, const QString& email) {
        return std::pair(QJsonObject {}, batch({ setWrite("users", uid, manyFields(uid, email, 40000)) }));
    });
    add("fields at the cap (lawful)", "full@bench.example", [cap](const QString& uid, const QString& email) {
        return std::pair(QJsonObject {}, batch({ setWrite("users", uid, manyFields(uid, email, cap)) }));
    });
    add("one field of a document at the cap", "one@bench.example", [cap](const QString& uid, const QString& email) {
        return std::pair(batch({ setWrite("users", uid, manyFields(uid, email, cap - 1)) }),
            batch({ updateWrite("users", uid, { { "n", tagged("int", "1") } }) }));
    });
    add("500 updates growing one document", "grow@bench.example", [](const QString& uid, const QString& email) {
        QJsonArray updates;
        for (int w = 0; w < 500; ++w) {
            QJsonObject fields;
            for (int f = 0; f < 40; ++f)
                fields.insert(QStringLiteral("w%1f%2").arg(w).arg(f), tagged("int", QString::number(f)));
            updates.append(updateWrite("users", uid, fields));
        }
        return std::pair(batch({ setWrite("users", uid, manyFields(uid, email, 2)) }), batch(updates));
    });
    add("500 array unions on 10,000 elements", "union@bench.example", [](const QString& uid, const QString& email) {
        QJsonArray list;
        for (int i = 0; i < 10000; ++i)
            list.append(tagged("string", QStringLiteral("item%1").arg(i)));
        QJsonObject data = manyFields(uid, email, 2);
        data.insert("list", tagged("array", list));
        QJsonArray unions;
        for (int w = 0; w < 500; ++w)
            unions.append(updateWrite("users", uid,
                { { "list", tagged("arrayUnion", QJsonArray { tagged("string", QStringLiteral("new%1").arg(w)) }) } }));
        return std::pair(batch({ setWrite("users", uid, data) }), batch(unions));
    });
    const QString victim = arena.uid;
    add("40,000 fields to another's document", "other@bench.example", [victim](const QString&, const QString&) {
        return std::pair(
            QJsonObject {}, batch({ setWrite("users", victim, manyFields(victim, "legit@example.com", 40000)) }));
    });
    return writes;
}

// The bystander reads its own document every 60 ms (within its request rate) for `seconds`.
std::vector<double> bystanderReads(const Arena& arena, int seconds)
{
    std::vector<double> times;
    RawHttp connection(arena.server.port(), INADDR_LOOPBACK + 1);
    const std::string read
        = jsonPost("/v1/documents/get", { { "collection", "users" }, { "id", arena.uid } }, arena.token);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // A read that waited past the end ends the run, however many were due meanwhile.
    for (auto due = Clock::now(); due < end && Clock::now() < end; due += std::chrono::milliseconds(60)) {
        std::this_thread::sleep_until(due);
        const auto start = Clock::now();
        if (connection.exchange(read, 30000) == 200)
            times.push_back(msSince(start));
    }
    return times;
}

void runCostlyWrites(int seconds)
{
    Arena arena;
    std::printf("store: %s, %d database connections, requests in flight per account %s; production limits "
                "(max-document-fields %lld, max-document-depth %d, max-document-bytes %zu, max-body-bytes %zu)\n",
        databaseUrl().isEmpty() ? "in-memory SQLite" : "PostgreSQL", TestServer::postgresLanes,
        arenaInFlight > 0 ? std::to_string(arenaInFlight).c_str() : "by default",
        static_cast<long long>(server::ServerLimits {}.maxDocumentFields), server::ServerLimits {}.maxDocumentDepth,
        server::ServerLimits {}.maxDocumentBytes, server::ServerLimits {}.maxBodyBytes);
    const std::vector<CostlyWrite> writes = costlyWrites(arena);
    const CostlyWrite* costliest = nullptr;
    double costliestMs = 0;
    for (const CostlyWrite& write : writes) {
        RawHttp connection(arena.server.port());
        if (!write.prepare.empty() && connection.exchange(write.prepare, 30000) != 200)
            std::printf("  (the document for \"%s\" was refused)\n", write.name);
        std::vector<double> cpu;
        std::vector<double> wall;
        int status = 0;
        for (int i = 0; i < 10; ++i) {
#ifdef CALLGRIND_ZERO_STATS
            if (i == 9)
                CALLGRIND_ZERO_STATS;
#endif
            const double before = cpuMs();
            const auto start = Clock::now();
            status = connection.exchange(write.request, 60000);
            wall.push_back(msSince(start));
            cpu.push_back(cpuMs() - before);
#ifdef CALLGRIND_DUMP_STATS_AT
            if (i == 9)
                CALLGRIND_DUMP_STATS_AT(write.name);
#endif
            // Within the account's request rate: every answer here is the write's own.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        const double median = percentile(cpu, 0.5);
        std::printf("%-40s %6.1f kB  answer %d  CPU p50 %7.2f ms  max %7.2f ms  wall p50 %7.2f ms\n", write.name,
            double(write.request.size()) / 1024, status, median, percentile(cpu, 1.0), percentile(wall, 0.5));
        if (median > costliestMs) {
            costliestMs = median;
            costliest = &write;
        }
    }
    std::fflush(stdout);
    if (seconds <= 0)
        return;

    const std::vector<double> quiet = bystanderReads(arena, seconds);
    std::printf("bystander's read, quiet: p50 %.2f ms p99 %.2f ms\n", percentile(quiet, 0.5), percentile(quiet, 0.99));
    // Paced: the writes come at the account's request rate, 16 of them in flight at most. Flooding:
    // as fast as the answers come, past the rate (answered 429 from the header on).
    const double rate = server::ServerLimits {}.requestsPerSecond;
    for (const bool paced : { true, false }) {
        std::atomic<bool> stop = false;
        std::atomic<long> next = 0;
        Tally tally;
        std::vector<std::thread> attackers;
        const auto begin = Clock::now();
        for (int t = 0; t < 16; ++t)
            attackers.emplace_back([&] {
                RawHttp connection(arena.server.port());
                while (!stop) {
                    if (paced) {
                        const auto due = begin + std::chrono::microseconds(long(1e6 * double(next++) / rate));
                        while (!stop && Clock::now() < due)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        if (stop)
                            break;
                    }
                    tally.count(connection.exchange(costliest->request, 60000));
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = cpuMs();
        const auto start = Clock::now();
        const std::vector<double> loaded = bystanderReads(arena, seconds);
        const double busy = (cpuMs() - before) / msSince(start);
        stop = true;
        for (std::thread& attacker : attackers)
            attacker.join();
        std::printf("  while \"%s\" comes from one account on 16 connections, %s: p50 %.2f ms p99 %.2f ms "
                    "(%.1f cores busy; attacker: %ld sent, ok %ld, refused %ld, 429 %ld, 5xx or none %ld)\n",
            costliest->name, paced ? "at its request rate" : "flooding", percentile(loaded, 0.5),
            percentile(loaded, 0.99), busy, long(tally.sent), long(tally.ok), long(tally.refused), long(tally.limited),
            long(tally.failed));
        std::fflush(stdout);
        // The account's bucket fills again before the next round.
        std::this_thread::sleep_for(std::chrono::seconds(6));
    }
}

// ---- The real program: quibly-server in a process of its own, written to as the app writes ----

// A quibly-server started from its program on a free port, on the database of
// QUIBLY_TEST_DATABASE_URL, with the production settings but for what a bench from one address
// would otherwise trip over: the request rate per account, sign-ups, sign-ins and connections per
// address,
// and the password hashing cost (sign-ups are not measured).
class ServerProgram {
public:
    ServerProgram(const QString& program, int lanes)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUIBLY_DATABASE_URL"), databaseUrl());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--requests-per-second"),
            QStringLiteral("1000000"), QStringLiteral("--request-burst"), QStringLiteral("1000000"),
            QStringLiteral("--sign-ups-per-day"), QStringLiteral("100000"), QStringLiteral("--sign-ins-per-minute"),
            QStringLiteral("100000"), QStringLiteral("--max-connections-per-address"), QStringLiteral("10000"),
            QStringLiteral("--password-cost"), QStringLiteral("minimal"), QStringLiteral("--header-timeout"),
            QStringLiteral("300"), QStringLiteral("--idle-timeout"), QStringLiteral("300") };
        if (lanes > 0)
            arguments << QStringLiteral("--backend-threads") << QString::number(lanes);
        m_process.start(program, arguments);
        // "quibly-server VERSION (commit C) listening on 127.0.0.1:PORT (direct); change feed: ..."
        while (m_port == 0 && m_process.waitForReadyRead(30000)) {
            while (m_port == 0 && m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                const qsizetype at = line.indexOf(" listening on ");
                if (!line.startsWith("quibly-server ") || at < 0)
                    continue;
                const QByteArray address = line.mid(at + 14, line.indexOf(' ', at + 14) - (at + 14));
                m_port = quint16(address.mid(address.lastIndexOf(':') + 1).toUInt());
                std::printf("program: %s\n", line.constData());
            }
        }
        if (m_port == 0)
            std::printf("program: %s did not start\n", qPrintable(program));
    }
    ~ServerProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// One app: signs up, founds its team and listens to it (as every device of a team does), then
// counts one reply after another in the team's usage count, each batch with its own idempotency
// key as the app sends it, so that the claim and the record of the key and the team's access
// rules (read the team, check the member and the count) are part of every write.
Samples runAppClientOnce(quint16 port, const QString& email, const Pace& pace, StartLine& line, bool& started)
{
    Samples samples;
    ServerTestClient::Connection connection(port);
    // One at a time: the server queues only a few password hashes and refuses the rest.
    static std::mutex signingUp;
    std::unique_lock signUp(signingUp);
    const auto reply = connection.post("/v1/auth/sign-up", { { "email", email }, { "password", "secret1-secret1" } });
    const QString token = reply.json()["token"].toString();
    const QString uid = reply.json()["user"].toObject()["uid"].toString();
    const QString teamId = QStringLiteral("team-") + uid;
    const QJsonObject member { { "array", QJsonArray { QJsonObject { { "string", uid } } } } };
    const int founded
        = connection
              .post("/v1/documents/write",
                  batch({ setWrite("teams", teamId,
                      { { "teamId", QJsonObject { { "string", teamId } } },
                          { "name", QJsonObject { { "string", "Bench" } } }, { "memberIds", member },
                          { "adminIds", member }, { "totalUsageCount", QJsonObject { { "int", "0" } } } }) }),
                  token)
              .status;
    ServerTestClient::Listener listener(port, token);
    listener.send({ { "type", "subscribe" }, { "id", "team" }, { "kind", "document" }, { "collection", "teams" },
        { "docId", teamId } });
    const bool listening = founded == 200 && listener.next(30000).has_value();
    signUp.unlock();
    started = true;
    line.barrier.arrive_and_wait();
    if (!listening)
        return { {}, {}, 1 };
    const Clock::time_point start = line.start;
    auto due
        = start + std::chrono::milliseconds(pace.everyMs == 0 ? 0 : QRandomGenerator::global()->bounded(pace.everyMs));
    const auto end = start + std::chrono::seconds(pace.seconds);
    for (int count = 1; due < end; ++count) {
        std::this_thread::sleep_until(due);
        const auto sent = pace.everyMs == 0 ? Clock::now() : due;
        const QJsonObject updates { { "totalUsageCount",
                                        QJsonObject { { "increment", QJsonObject { { "int", "1" } } } } },
            { "updatedAt",
                QJsonObject { { "timestamp", double(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch()) } } } };
        QJsonObject body = batch({ QJsonObject {
            { "kind", "update" }, { "collection", "teams" }, { "id", teamId }, { "updates", updates } } });
        body.insert(cloud::wire::IdempotencyKey::field, cloud::wire::IdempotencyKey::generate());
        if (connection.post("/v1/documents/write", body, token).status != 200)
            return ++samples.failures, samples;
        samples.updates.push_back(msSince(sent));
        const QString expected = QString::number(count);
        for (;;) {
            const auto message = listener.next();
            if (!message)
                return ++samples.failures, samples;
            if ((*message)["document"].toObject()["data"].toObject()["totalUsageCount"].toObject()["int"].toString()
                == expected)
                break;
        }
        samples.deliveries.push_back(msSince(sent));
        due = pace.everyMs == 0 ? Clock::now() : due + std::chrono::milliseconds(pace.everyMs);
    }
    return samples;
}

// A connection the server closed counts as the client's failure, not the end of the run (and
// the client still reaches the start line, which the others wait at).
Samples runAppClient(quint16 port, const QString& email, const Pace& pace, StartLine& line)
{
    bool started = false;
    try {
        return runAppClientOnce(port, email, pace, line, started);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(email), error.what());
        if (!started)
            line.barrier.arrive_and_wait();
        return { {}, {}, 1 };
    }
}

// The server's processor time (user + system) in seconds, from /proc.
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void runProgramClients(const QString& program, int lanes, int clients, const Pace& pace)
{
    const ServerProgram server(program, lanes);
    if (server.port() == 0)
        return;
    // A run of its own: accounts of an earlier run keep their addresses.
    const QString run = QString::number(QRandomGenerator::global()->generate(), 36);
    std::mutex mutex;
    Samples all;
    std::vector<std::thread> threads;
    StartLine line(clients);
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const Samples mine
                = runAppClient(server.port(), QStringLiteral("app%1-%2@example.com").arg(c).arg(run), pace, line);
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
                "  failures %d  server cpu %.1f s (sign-ups too)\n",
        clients, double(all.updates.size()) / seconds, percentile(all.updates, 0.5), percentile(all.updates, 0.99),
        percentile(all.deliveries, 0.5), percentile(all.deliveries, 0.99), all.failures,
        processorSeconds(server.pid()));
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
    bool attacks = false;
    bool costly = false;
    QString program;
    bool writes = true;
    bool query = true;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--lanes") == 0 && hasValue)
            TestServer::postgresLanes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--every") == 0 && hasValue)
            pace.everyMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
            pace.seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--program") == 0 && hasValue)
            program = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--attacks") == 0)
            attacks = true;
        else if (std::strcmp(argv[i], "--in-flight") == 0 && hasValue)
            arenaInFlight = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--costly-writes") == 0)
            costly = true;
        else if (std::strcmp(argv[i], "--writes-only") == 0)
            query = false;
        else if (std::strcmp(argv[i], "--query-only") == 0)
            writes = false;
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (attacks) {
        runAttacks(pace.seconds);
        return 0;
    }
    if (costly) {
        runCostlyWrites(pace.seconds);
        return 0;
    }
    if (counts.empty())
        counts = { 1, 10, 100, 1000 };
    if (!program.isEmpty()) {
        if (databaseUrl().isEmpty()) {
            std::printf("program: run under tests/support/postgres/with-postgres.sh (the program needs PostgreSQL)\n");
            return 1;
        }
        std::printf("quibly-server program, %d database connections, app writes with idempotency keys",
            TestServer::postgresLanes);
        if (pace.everyMs > 0)
            std::printf(", each client writes every %d ms\n", pace.everyMs);
        else
            std::printf(", each client writes again as soon as its last write was delivered\n");
        for (int clients : counts)
            runProgramClients(program, TestServer::postgresLanes, clients, pace);
        return 0;
    }
    std::printf("store: %s", databaseUrl().isEmpty() ? "in-memory SQLite" : "PostgreSQL");
    if (!databaseUrl().isEmpty())
        std::printf(", %d database connections", TestServer::postgresLanes);
    if (pace.everyMs > 0)
        std::printf(", each client writes every %d ms", pace.everyMs);
    else
        std::printf(", each client writes again as soon as its last write was delivered");
    std::printf("\n");
    for (int clients : counts) {
        if (writes)
            runClients(clients, pace);
    }
    if (query)
        runQuery();
    if (writes && query)
        runAttack();
    return 0;
}
