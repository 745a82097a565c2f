#include "platform/desktop/SingleInstanceGuard.h"

#include "platform/PlatformLogging.h"

#include <QCoro/QCoroSignal>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto answerTimeout = 2000ms;
const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
const QByteArray exitAnswer = QByteArrayLiteral("exit\n");

QString displayTag()
{
    for (const char* variable : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID" }) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
            return QString(value).replace(unsafe, QStringLiteral("_"));
        }
    }
    return QStringLiteral("nodisplay");
}

// Waits, bounded, until the socket is no longer connecting. Unix sockets nearly always decide
// inside connectToServer(); a full listen queue is the exception.
QCoro::Task<bool> connected(QLocalSocket& socket)
{
    while (socket.state() == QLocalSocket::ConnectingState) {
        if (!co_await qCoro(&socket, &QLocalSocket::stateChanged, answerTimeout))
            co_return false;
    }
    co_return socket.state() == QLocalSocket::ConnectedState;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_server)
        m_server->close(); // also removes the socket file
}

QString SingleInstanceGuard::defaultServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/quibly-") + displayTag() + QStringLiteral(".sock");
    return QStringLiteral("quibly-%1-%2").arg(getuid()).arg(displayTag());
}

QCoro::Task<SingleInstanceGuard::Contact> SingleInstanceGuard::contactRunningInstance()
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(m_serverName);
    if (!co_await connected(*socket))
        co_return Contact::none;
    socket->write(raiseRequest);
    // The running instance answers "exit"; one that is alive but too busy to answer still
    // owns the guard, so this process leaves either way.
    while (!socket->canReadLine()) {
        if (!co_await qCoro(socket.get(), &QLocalSocket::readyRead, answerTimeout)) {
            qCWarning(lcDesktop) << "the running instance did not answer";
            break;
        }
    }
    co_return Contact::answered;
}

bool SingleInstanceGuard::listen()
{
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    m_server = server.release();
    return true;
}

QCoro::Task<SingleInstanceGuard::Role> SingleInstanceGuard::claim()
{
    // Two rounds: another instance may start listening between our failed connect and listen.
    for (int round = 0; round < 2; ++round) {
        if (co_await contactRunningInstance() == Contact::answered)
            co_return Role::secondary;
        // Nobody answered, so a socket file left by a crashed instance is stale.
        QLocalServer::removeServer(m_serverName);
        if (listen())
            co_return Role::primary;
    }
    qCWarning(lcDesktop) << "no single-instance guard on" << m_serverName;
    co_return Role::primary;
}

void SingleInstanceGuard::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequest(socket); });
    }
}

void SingleInstanceGuard::onRequest(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64) // not our client
            socket->abort();
        return;
    }
    if (socket->readLine() != raiseRequest) {
        socket->abort();
        return;
    }
    socket->write(exitAnswer);
    socket->disconnectFromServer(); // after the answer is written
    emit raiseRequested();
}
