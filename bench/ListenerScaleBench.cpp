// Delivery when many listeners are open: the real quibly-server in a process of its own, this
// process as its clients. N accounts each hold one listener socket subscribed to their own user
// document; the first W of them (default 100) write that document every MS milliseconds
// (default 100: 1,000 writes/s at W = 100) over one kept-alive HTTP connection each.
//   tests/support/postgres/with-postgres.sh build/release/bench/ListenerScaleBench [options] [N ...]
// Options:
//   --writers W    accounts that write (default 100)
//   --every MS     each writer writes once every MS milliseconds (default 100)
//   --seconds S    how long they write (default 10)
//   --server PATH  the quibly-server binary (default: the one of this build folder)
// Prints, per N (default 100 1000 10000): writes per second, p50/p99 of a write's answer (what
// the database's commit costs) and of its delivery (from the moment a write was due to the
// arrival of the first snapshot that shows it, so a write delivered late only inside a later
// snapshot counts its whole wait), the server's CPU seconds for the writes, and its resident
// memory before the listeners, with them open (per idle listener) and after they closed.
// Goal at N = 10,000 and 1,000 writes/s: delivery p99 < 50 ms.
// Measured (8 cores shared with other builds, load 11-15, bench and server on cores 2-7; the
// tests' PostgreSQL cluster, durability off; 100 writers every 100 ms for 10 s):
//   sockets  delivery p50 / p99   server CPU   RSS listening / after closing
//      100      1.1 / 5.3 ms         5.8 s        23 / 24 MB
//    1,000      1.1 / 3.8 ms         5.5 s        33 / 31 MB
//   10,000      1.1 / 3.3 ms         6.1 s       130 / 95 MB   (10.8 kB per idle listener)
// Every change visiting every connection, 10,000 sockets gave 361 / 1,055 ms and 14.7 s of CPU.
// With durability on (bench/listener_scale.sh) the write's own commit dominates on a shared
// disk: write p99 0.4-3.3 s, delivery p99 within 100 ms of it.
#include "server/http/OpenFileLimit.h"
#include "server/http/ServerLimits.h"
#include "support/ServerTestClient.h"
#include "support/server/ServerTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace ServerTestSupport;
using Clock = std::chrono::steady_clock;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

struct Options {
    int writers = 100;
    int everyMs = 100;
    int seconds = 10;
    QString serverPath;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// The server as a child process, its output in a file (10,000 connections must not fill a pipe).
class ServerProcess {
public:
    ServerProcess(const QString& path, int maxConnections)
    {
        m_log = QDir::temp().filePath(QStringLiteral("listener-scale-server-%1.log").arg(::getpid()));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_log);
        QStringList arguments { "--database-url", databaseUrl(), "--port", "0", "--password-cost", "minimal",
            "--requests-per-second", "100000", "--request-burst", "100000", "--sign-ups-per-day", "1000000",
            "--sign-ins-per-minute", "100000", "--hash-queue", "100000", "--max-connections-per-address", "1000000" };
        if (maxConnections > server::ServerLimits {}.maxConnections)
            arguments << "--max-connections" << QString::number(maxConnections);
        m_process.start(path, arguments);
        static const QRegularExpression listening(QStringLiteral("listening on [^\\s]+:(\\d+)"));
        for (int i = 0; i < 300 && m_port == 0 && m_process.state() != QProcess::NotRunning; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            QFile file(m_log);
            if (file.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch match = listening.match(QString::fromUtf8(file.readAll()));
                if (match.hasMatch())
                    m_port = match.captured(1).toUShort();
            }
        }
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
        QFile::remove(m_log);
    }

    quint16 port() const { return m_port; }

    double residentMb() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
        return 0;
    }

    // User and system time so far.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};

struct Account {
    QString token;
    QString uid;
};

// When each write of one writer was due, by its count; the listener reads them.
struct WriterLog {
    explicit WriterLog(int writes)
        : due(std::size_t(writes) + 1)
    {
    }
    std::vector<std::atomic<Clock::rep>> due;
    int delivered = 0; // the highest count a snapshot showed (the listener's strand only)
};

struct Tally {
    std::mutex mutex;
    std::vector<double> deliveries;
    std::vector<double> updates; // from a write's due time to its answer
    std::atomic<int> subscribed = 0;
    std::atomic<int> failed = 0;
};

// One listener socket: subscribes to its account's document and, for a writer, times every
// snapshot that shows a new count.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(
        net::io_context& io, quint16 port, Account account, WriterLog* log, Tally& tally, std::function<void()> onReady)
        : m_socket(net::make_strand(io))
        , m_port(port)
        , m_account(std::move(account))
        , m_log(log)
        , m_tally(tally)
        , m_onReady(std::move(onReady))
    {
    }

    void start()
    {
        beast::get_lowest_layer(m_socket).async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), m_port),
            [self = shared_from_this()](beast::error_code e) {
                if (e)
                    return self->fail();
                self->m_socket.set_option(websocket::stream_base::decorator(
                    [token = self->m_account.token.toStdString()](websocket::request_type& request) {
                        request.set(beast::http::field::authorization, "Bearer " + token);
                    }));
                self->m_socket.async_handshake("127.0.0.1", "/v1/listen", [self](beast::error_code e) {
                    if (e)
                        return self->fail();
                    self->subscribe();
                });
            });
    }

    void close()
    {
        net::post(m_socket.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            beast::get_lowest_layer(self->m_socket).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(self->m_socket).close();
        });
    }

private:
    void subscribe()
    {
        const QJsonObject message { { "type", "subscribe" }, { "id", "me" }, { "kind", "document" },
            { "collection", "users" }, { "docId", m_account.uid } };
        m_out = QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
        m_socket.text(true);
        m_socket.async_write(net::buffer(m_out), [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e)
                return self->fail();
            self->readNext();
        });
    }

    void readNext()
    {
        m_socket.async_read(m_buffer, [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e)
                return self->ended();
            const auto data = self->m_buffer.data();
            self->onMessage(QByteArray(static_cast<const char*>(data.data()), qsizetype(data.size())));
            self->m_buffer.consume(self->m_buffer.size());
            self->readNext();
        });
    }

    void onMessage(const QByteArray& text)
    {
        const Clock::time_point now = Clock::now();
        const QJsonObject message = QJsonDocument::fromJson(text).object();
        if (message.value("type").toString() != QLatin1String("snapshot"))
            return fail();
        if (!m_ready) {
            m_ready = true;
            ++m_tally.subscribed;
            if (m_onReady)
                m_onReady();
        }
        if (!m_log)
            return;
        const int count = message["document"]["data"]["count"]["int"].toString().toInt();
        if (count <= m_log->delivered || count >= int(m_log->due.size()))
            return;
        std::vector<double> times;
        for (int i = m_log->delivered + 1; i <= count; ++i) {
            const Clock::time_point due { Clock::duration(m_log->due[std::size_t(i)].load()) };
            times.push_back(std::chrono::duration<double, std::milli>(now - due).count());
        }
        m_log->delivered = count;
        std::lock_guard lock(m_tally.mutex);
        m_tally.deliveries.insert(m_tally.deliveries.end(), times.begin(), times.end());
    }

    void fail()
    {
        ++m_tally.failed;
        ended();
    }

    void ended()
    {
        if (!m_ready && m_onReady) {
            m_ready = true;
            m_onReady(); // the next one may start in its place
        }
    }

    websocket::stream<beast::tcp_stream> m_socket;
    beast::flat_buffer m_buffer;
    quint16 m_port;
    Account m_account;
    WriterLog* m_log;
    Tally& m_tally;
    std::function<void()> m_onReady;
    std::string m_out;
    bool m_ready = false;
};

std::vector<Account> signUp(quint16 port, int count)
{
    std::vector<Account> accounts(std::size_t(count), Account {});
    std::atomic<int> next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            ServerTestClient::Connection connection(port);
            for (int c = next++; c < count; c = next++) {
                const auto reply = connection.post("/v1/auth/sign-up",
                    { { "email", QStringLiteral("scale%1@example.com").arg(c) }, { "password", "secret1" } });
                accounts[std::size_t(c)]
                    = { reply.json()["token"].toString(), reply.json()["user"].toObject()["uid"].toString() };
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return accounts;
}

void run(int sockets, const Options& options)
{
    const int writers = std::min(options.writers, sockets);
    resetDatabase();
    ServerProcess server(options.serverPath, sockets + writers + 100);
    if (!server.port()) {
        std::printf("%6d sockets  the server did not start\n", sockets);
        return;
    }
    const std::vector<Account> accounts = signUp(server.port(), sockets);
    if (std::any_of(accounts.begin(), accounts.end(), [](const Account& a) { return a.token.isEmpty(); })) {
        std::printf("%6d sockets  signing up failed\n", sockets);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double rssBefore = server.residentMb();

    const int writes = options.seconds * 1000 / options.everyMs + 1;
    std::vector<std::unique_ptr<WriterLog>> logs;
    for (int w = 0; w < writers; ++w)
        logs.push_back(std::make_unique<WriterLog>(writes));
    Tally tally;
    net::io_context io;
    auto work = net::make_work_guard(io);
    std::vector<std::thread> ioThreads;
    for (int t = 0; t < 2; ++t)
        ioThreads.emplace_back([&io] { io.run(); });
    // At most this many connections opening at once, as clients arriving rather than a flood.
    constexpr int opening = 200;
    std::vector<std::shared_ptr<Listener>> listeners;
    std::atomic<int> started = 0;
    std::function<void()> startNext;
    std::mutex startMutex;
    startNext = [&] {
        std::lock_guard lock(startMutex);
        const int c = started.load();
        if (c >= sockets)
            return;
        started = c + 1;
        listeners[std::size_t(c)]->start();
    };
    for (int c = 0; c < sockets; ++c)
        listeners.push_back(std::make_shared<Listener>(io, server.port(), accounts[std::size_t(c)],
            c < writers ? logs[std::size_t(c)].get() : nullptr, tally, [&] { startNext(); }));
    for (int c = 0; c < std::min(opening, sockets); ++c)
        startNext();
    for (int i = 0; i < 1200 && tally.subscribed + tally.failed < sockets; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double rssOpen = server.residentMb();
    const int subscribed = tally.subscribed;

    const double cpuBefore = server.cpuSeconds();
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(200);
    std::atomic<int> written = 0;
    std::atomic<int> refused = 0;
    std::vector<std::thread> writerThreads;
    for (int w = 0; w < writers; ++w) {
        writerThreads.emplace_back([&, w] {
            ServerTestClient::Connection connection(server.port());
            const Account& account = accounts[std::size_t(w)];
            auto due = start + std::chrono::milliseconds(QRandomGenerator::global()->bounded(options.everyMs));
            for (int i = 1; i < writes; ++i) {
                std::this_thread::sleep_until(due);
                logs[std::size_t(w)]->due[std::size_t(i)] = due.time_since_epoch().count();
                // The app's rules: the owner's own document keeps its uid and address.
                const QJsonObject data { { "uid", QJsonObject { { "string", account.uid } } },
                    { "email", QJsonObject { { "string", QStringLiteral("scale%1@example.com").arg(w) } } },
                    { "count", QJsonObject { { "int", QString::number(i) } } } };
                const auto reply = connection.post(
                    "/v1/documents/write", batch({ setWrite("users", account.uid, data) }), account.token);
                if (reply.status == 200) {
                    ++written;
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
                    std::lock_guard lock(tally.mutex);
                    tally.updates.push_back(ms);
                } else if (refused++ == 0) {
                    std::printf("a write was refused: %d %s\n", reply.status, reply.body.left(300).constData());
                }
                due += std::chrono::milliseconds(options.everyMs);
            }
        });
    }
    for (std::thread& thread : writerThreads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Deliveries still on their way.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard lock(tally.mutex);
        if (int(tally.deliveries.size()) >= written)
            break;
    }
    const double cpu = server.cpuSeconds() - cpuBefore;
    std::vector<double> deliveries;
    {
        std::lock_guard lock(tally.mutex);
        deliveries = tally.deliveries;
    }

    for (const auto& listener : listeners)
        listener->close();
    work.reset();
    for (std::thread& thread : ioThreads)
        thread.join();
    listeners.clear();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double rssClosed = server.residentMb();

    std::printf("%6d sockets (%d subscribed, %d failed)  %6.0f writes/s (%d refused)  write p50 %6.2f ms  p99 %7.2f ms"
                "  delivery p50 %7.2f ms  p99 %8.2f ms"
                "  undelivered %d  server CPU %.1f s\n"
                "        server RSS: %.1f MB signed up, %.1f MB listening (%.1f kB per listener), %.1f MB after "
                "they closed\n",
        sockets, subscribed, int(tally.failed), double(written) / seconds, int(refused), percentile(tally.updates, 0.5),
        percentile(tally.updates, 0.99), percentile(deliveries, 0.5), percentile(deliveries, 0.99),
        std::max(0, int(written) - int(deliveries.size())), cpu, rssBefore, rssOpen,
        sockets ? (rssOpen - rssBefore) * 1024 / sockets : 0, rssClosed);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    server::raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    Options options;
    options.serverPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/server/quibly-server");
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--writers") == 0 && hasValue)
            options.writers = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--every") == 0 && hasValue)
            options.everyMs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
            options.seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--server") == 0 && hasValue)
            options.serverPath = QString::fromLocal8Bit(argv[++i]);
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (databaseUrl().isEmpty()) {
        std::printf("run under tests/support/postgres/with-postgres.sh: the server and this process share the "
                    "database\n");
        return 1;
    }
    if (counts.empty())
        counts = { 100, 1000, 10000 };
    std::printf("server: %s, its default database connections and network threads; %d writers, each every %d ms, "
                "for %d s\n",
        qPrintable(options.serverPath), options.writers, options.everyMs, options.seconds);
    for (int sockets : counts)
        run(sockets, options);
    return 0;
}
