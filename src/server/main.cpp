// quibly-server: the Quibly backend over HTTP/JSON and WebSocket for apps on many machines.
#include "server/http/OpenFileLimit.h"
#include "server/http/QuiblyServer.h"
#include "server/http/ServerSettings.h"
#include "server/http/ServerStores.h"
#include "server/mail/FailedMailCommand.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    server::raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibly-server"));
    QStringList arguments = QCoreApplication::arguments();
    const QString mailCommand = server::FailedMailCommand::take(arguments);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(qPrintable(server::ServerSettings::usage()), stdout);
        return 0;
    }

    try {
        const server::ServerSettings settings
            = server::ServerSettings::parse(arguments, QProcessEnvironment::systemEnvironment());
        if (!mailCommand.isEmpty() && settings.storage != server::ServerSettings::Storage::postgres)
            throw std::invalid_argument("The mail commands need the PostgreSQL database (--database-url).");
        if (!mailCommand.isEmpty())
            return server::FailedMailCommand::run(mailCommand, settings.databaseUrl.toStdString(), stdout);
        server::ServerStores stores(settings);
        server::QuiblyServer::Options options;
        options.address = settings.listenAddress;
        options.port = settings.port;
        options.networkThreads = settings.networkThreads;
        options.backendLanes = stores.lanes();
        options.behindProxy = settings.behindProxy;
        options.changesThroughFeed = stores.hasChangeFeed();
        options.limits = settings.limits;
        server::QuiblyServer instance(options, stores.laneFactory());
        // Before the feed, which wakes it for new mail and goes first.
        const std::unique_ptr<server::MailWorker> mail = stores.startMailWorker();
        // After the server: stops (and stops publishing) before the server's notifier goes.
        const std::unique_ptr<server::PgChangeFeed> feed = stores.startChangeFeed(instance.notifier(), mail.get());
        instance.setChangeFeed(feed.get());

        // SIGINT/SIGTERM end the event loop through a pipe: a signal handler may only write.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
            throw std::runtime_error("Cannot set up signal handling.");
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);

        std::printf(
            "quibly-server listening on %s:%u\n", qPrintable(settings.listenAddress), unsigned(instance.port()));
        std::fflush(stdout);
        const int result = app.exec();
        instance.stop();
        return result;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quibly-server: %s\n", error.what());
        return 2;
    }
}
