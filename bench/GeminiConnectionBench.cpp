// What the user waits for after a double tap, when the service is far away: the reply request
// on a cold connection (TCP and TLS handshakes first) against one opened while the selection was
// read (GeminiService::warmUp). A local TLS stand-in for the service behind a relay that adds a
// round trip of the given milliseconds to every exchange. Run by hand:
//   build/test/bench/GeminiConnectionBench
// Needs openssl (the stand-in's throw-away certificate).
#include "BenchMain.h"
#include "app/gemini/GeminiService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

namespace {

const QByteArray answer
    = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 57\r\n\r\n"
                        "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Sure.\"}]}}]}");

// A TLS service on 127.0.0.1 answering every request (one per received head and body) at once.
class StandIn {
public:
    StandIn()
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                "subjectAltName=DNS:localhost", "-keyout", m_folder.filePath("key.pem"), "-out",
                m_folder.filePath("cert.pem") });
        openssl.waitForFinished(60000);
        QSslConfiguration server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificateChain(QSslCertificate::fromPath(m_folder.filePath("cert.pem")));
        QFile key(m_folder.filePath("key.pem"));
        key.open(QIODevice::ReadOnly);
        server.setPrivateKey(QSslKey(&key, QSsl::Rsa));
        m_server.setSslConfiguration(server);
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    // The client sends head and body together: one answer per POST seen.
                    for (qsizetype at = request.indexOf("POST "); at >= 0; at = request.indexOf("POST ", at + 1))
                        socket->write(answer);
                });
        });
        // This process alone trusts the throw-away certificate.
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificates(QSslCertificate::fromPath(m_folder.filePath("cert.pem")));
        QSslConfiguration::setDefaultConfiguration(client);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTemporaryDir m_folder;
    QSslServer m_server;
};

// Relays bytes both ways, each after half the round trip; a new connection waits one round trip
// before anything passes (the TCP handshake with a far host).
class DelayingRelay {
public:
    DelayingRelay(quint16 target, int roundTripMs)
        : m_target(target)
        , m_halfTrip(roundTripMs / 2)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection())
                relay(client);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void relay(QTcpSocket* client)
    {
        auto* upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
        auto ready = std::make_shared<bool>(false);
        QTimer::singleShot(2 * m_halfTrip, client, [this, client, upstream, ready] {
            *ready = true;
            forward(client, upstream);
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, ready] {
            if (*ready)
                forward(client, upstream);
        });
        QObject::connect(
            upstream, &QTcpSocket::readyRead, client, [this, client, upstream] { forward(upstream, client); });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
    void forward(QTcpSocket* from, QTcpSocket* to)
    {
        const QByteArray bytes = from->readAll();
        if (!bytes.isEmpty())
            QTimer::singleShot(m_halfTrip, to, [to, bytes] { to->write(bytes); });
    }

    QTcpServer m_server;
    quint16 m_target;
    int m_halfTrip;
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QCoro::Task<> request(GeminiService* service, bool* done, QEventLoop* loop)
{
    try {
        co_await service->sendRequest(QStringLiteral("Lunch?"), QStringLiteral("AIzaBENCH-key"));
    } catch (const std::exception& error) {
        qWarning("request failed: %s", error.what());
    }
    *done = true;
    loop->quit();
}

// Sends one request and returns the milliseconds from sending to the whole (small) answer.
double timedRequest(GeminiService& service)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    bool done = false;
    QCoro::Task<> task = request(&service, &done, &loop);
    if (!done)
        loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

void requestAfterDoubleTap(benchmark::State& state, bool warm)
{
    static StandIn standIn;
    const int roundTrip = int(state.range(0));
    DelayingRelay relay(standIn.port(), roundTrip);
    GeminiService::Settings settings;
    settings.transferTimeout = std::chrono::seconds(10);
    settings.baseUrl = QStringLiteral("https://localhost:%1").arg(relay.port());
    for (auto _ : state) {
        // A new client each time: nothing kept from the last reply (an idle minute later).
        GeminiService service(settings);
        if (warm)
            service.warmUp();
        // The selection is being read meanwhile: about three round trips' time.
        wait(3 * roundTrip);
        state.SetIterationTime(timedRequest(service) / 1000.0);
    }
}

void BM_RequestOnColdConnection(benchmark::State& state)
{
    requestAfterDoubleTap(state, false);
}
void BM_RequestOnWarmedConnection(benchmark::State& state)
{
    requestAfterDoubleTap(state, true);
}

BENCHMARK(BM_RequestOnColdConnection)->Arg(20)->Arg(80)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RequestOnWarmedConnection)
    ->Arg(20)
    ->Arg(80)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
