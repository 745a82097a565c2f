// quibly-server: the Quibly backend over HTTP/JSON and WebSocket for apps on many machines.
#include "cloud/local/SqliteStore.h"
#include "server/http/AccountCommand.h"
#include "server/http/NetLogging.h"
#include "server/http/OpenFileLimit.h"
#include "server/http/QuiblyServer.h"
#include "server/http/ServerSettings.h"
#include "server/http/ServerStores.h"
#include "server/mail/FailedMailCommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];

void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

QString versionText()
{
    return QStringLiteral("quibly-server %1 (commit %2)")
        .arg(QStringLiteral(QUIBLY_SERVER_VERSION), QStringLiteral(QUIBLY_SERVER_COMMIT));
}

// The line an operator reads first (and the tests wait for): what runs, where, and how.
QString startLine(const server::ServerSettings& settings, const server::ServerStores& stores, quint16 port)
{
    QString feed = QStringLiteral("none (SQLite: one instance)");
    if (stores.hasChangeFeed())
        feed = stores.feedTransport() == server::FeedTransport::replication
            ? QStringLiteral("logical replication (pgoutput)")
            : QStringLiteral("LISTEN/NOTIFY");
    const server::ServerLimits& limits = settings.limits;
    return QStringLiteral("%1 listening on %2:%3 (%4); change feed: %5; mail: %6; limits: %7 requests/s (burst %8) "
                          "per client, %9 sign-ins/min per address, %10 connections, %11 backend threads")
        .arg(versionText(), settings.listenAddress, QString::number(port),
            settings.behindProxy ? QStringLiteral("behind a proxy") : QStringLiteral("direct"), feed,
            settings.mailRelay ? settings.mailRelay->url() : QStringLiteral("off"))
        .arg(limits.requestsPerSecond)
        .arg(limits.requestBurst)
        .arg(limits.signInsPerMinute)
        .arg(limits.maxConnections)
        .arg(stores.lanes());
}

} // namespace

int main(int argc, char* argv[])
{
    server::raiseOpenFileLimit();
    // Time and level on every line, also under systemd (the journal adds its own time); the
    // variable QT_MESSAGE_PATTERN still wins.
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-debug}debug%{endif}%{if-info}info%{endif}"
                                      "%{if-warning}warning%{endif}%{if-critical}critical%{endif}%{if-fatal}fatal"
                                      "%{endif} %{category}: %{message}"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibly-server"));
    QStringList arguments = QCoreApplication::arguments();
    const QString mailCommand = server::FailedMailCommand::take(arguments);
    std::optional<server::AccountCommand::Command> accountCommand;
    try {
        accountCommand = server::AccountCommand::take(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quibly-server: %s\n", error.what());
        return 2;
    }
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(qPrintable(server::ServerSettings::usage()), stdout);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::puts(qPrintable(versionText()));
        return 0;
    }

    try {
        const server::ServerSettings settings
            = server::ServerSettings::parse(arguments, QProcessEnvironment::systemEnvironment());
        if (!mailCommand.isEmpty() && settings.storage != server::ServerSettings::Storage::postgres)
            throw std::invalid_argument("The mail commands need the PostgreSQL database (--database-url).");
        if (!mailCommand.isEmpty())
            return server::FailedMailCommand::run(
                mailCommand, settings.databaseUrl.toStdString(), settings.publicUrl, stdout);
        if (accountCommand && settings.storage == server::ServerSettings::Storage::sqlite) {
            cloud::local::SqliteStore store(settings.sqlitePath);
            return server::AccountCommand::run(*accountCommand, store, stdout);
        }
        if (accountCommand)
            return server::AccountCommand::run(*accountCommand, settings.databaseUrl.toStdString(), stdout);

        // A hang-up of the terminal or a reload by an operator must not end the instance, also
        // while it still waits for the database (where SIGTERM still ends it at once).
        std::signal(SIGHUP, SIG_IGN);
        server::ServerStores stores(settings);
        server::QuiblyServer::Options options;
        options.address = settings.listenAddress;
        options.port = settings.port;
        options.networkThreads = settings.networkThreads;
        options.backendLanes = stores.lanes();
        options.behindProxy = settings.behindProxy;
        options.publicUrl = settings.publicUrl;
        options.changesThroughFeed = stores.hasChangeFeed();
        options.limits = settings.limits;
        server::QuiblyServer instance(options, stores.laneFactory());
        // Before the feed, which wakes it for new mail and goes first.
        const std::unique_ptr<server::MailWorker> mail = stores.startMailWorker();
        // After the server: stops (and stops publishing) before the server's notifier goes.
        const std::unique_ptr<server::PgChangeFeed> feed = stores.startChangeFeed(instance.notifier(), mail.get());
        instance.setChangeFeed(feed.get());

        // Signals reach the event loop through a pipe: a handler may only write.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
            throw std::runtime_error("Cannot set up signal handling.");
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        QElapsedTimer draining;
        server::QuiblyServer::DrainStart drain;
        // While draining the event loop keeps running (the lanes finishing the requests may need
        // it) and this looks now and then whether they are done.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &app, [&] {
            if (instance.drained() || std::chrono::milliseconds(draining.elapsed()) >= settings.drainTimeout)
                app.quit();
        });
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            char number = 0;
            if (::read(signalPipe[0], &number, 1) != 1)
                return;
            // Settings are read once, at start: a reload would leave the instances of one
            // database with different limits. Restarting applies them.
            if (number == SIGHUP) {
                qCInfo(lcServerNet) << "SIGHUP ignored: settings are read at start; restart the instance to "
                                       "change them.";
                return;
            }
            if (draining.isValid())
                return; // a second SIGTERM: the drain's bound holds
            qCInfo(lcServerNet).noquote() << QStringLiteral("%1: draining (no new connections; listeners closed "
                                                            "with 1001, up to %2 s for the requests in flight)")
                                                 .arg(QLatin1String(number == SIGINT ? "SIGINT" : "SIGTERM"))
                                                 .arg(settings.drainTimeout.count());
            draining.start();
            drain = instance.beginDrain();
            look.start(std::chrono::milliseconds(20));
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);

        std::printf("%s\n", qPrintable(startLine(settings, stores, instance.port())));
        std::fflush(stdout);
        const int result = app.exec();
        const int cut = instance.requestsInFlight();
        const int told = instance.listenersToldToGoAway();
        instance.stop();
        qCInfo(lcServerNet).noquote() << QStringLiteral(
            "Stopped after %1 ms: %2 listeners told to go away, %3 requests in flight answered, "
            "%4 cut at the drain timeout")
                                             .arg(draining.elapsed())
                                             .arg(told)
                                             .arg(std::max(drain.requestsInFlight - cut, 0))
                                             .arg(cut);
        return result;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quibly-server: %s\n", error.what());
        return 2;
    }
}
