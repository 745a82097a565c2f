/*
 * Pairs a client with its own socket to the target port and passes bytes both ways from Qt signal
 * handlers. Sockets and handlers live on m_thread, while the caller arms drops and reads their
 * count through atomics. url() is useful only after start(), which learns the port.
 */
#include "support/server/AnswerDroppingProxy.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

AnswerDroppingProxy::AnswerDroppingProxy(quint16 targetPort)
    : m_targetPort(targetPort)
{
}

AnswerDroppingProxy::~AnswerDroppingProxy()
{
    // Before start() there is no server to delete, and without a running event loop the blocking
    // call below would never return.
    if (!m_thread.isRunning())
        return;
    // The server and every relay live on the thread: they go with it.
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl AnswerDroppingProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

bool AnswerDroppingProxy::start()
{
    m_thread.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    bool listening = false;
    // Waiting for the thread keeps the reference to `listening` valid and has m_port set by the
    // time start() returns.
    QMetaObject::invokeMethod(
        m_server,
        [this, &listening] {
            listening = m_server->listen(QHostAddress::LocalHost);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                while (QTcpSocket* client = m_server->nextPendingConnection())
                    accept(client);
            });
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

bool AnswerDroppingProxy::takeDrop()
{
    int armed = m_armed.load();
    while (armed > 0) {
        // A failed exchange reloads `armed`, so the loop checks again and cannot count below zero:
        // armed with 2, two calls return true and a third false.
        if (m_armed.compare_exchange_weak(armed, armed - 1))
            return true;
    }
    return false;
}

void AnswerDroppingProxy::accept(QTcpSocket* client)
{
    // The target is on this machine: connecting takes no time worth an event.
    auto* upstream = new QTcpSocket(client);
    upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
    if (!upstream->waitForConnected(5000)) {
        client->abort();
        client->deleteLater();
        return;
    }
    auto webSocket = std::make_shared<bool>(false);
    QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream, webSocket] {
        const QByteArray bytes = client->readAll();
        if (bytes.toLower().contains("upgrade: websocket"))
            *webSocket = true;
        upstream->write(bytes);
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, webSocket] {
        // The flag is tested first, so WebSocket traffic does not use up an armed drop.
        if (!*webSocket && takeDrop()) {
            ++m_dropped;
            upstream->abort();
            client->abort();
            client->deleteLater();
            return;
        }
        client->write(upstream->readAll());
    });
    QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
        upstream->disconnectFromHost();
        client->deleteLater();
    });
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [client, upstream] {
        if (client->state() != QAbstractSocket::ConnectedState)
            return; // cut already
        // An ordinary close passes on the answer's last bytes here. After a drop, abort() has
        // already closed the upstream device, so nothing of the answer reaches the client.
        if (upstream->isOpen())
            client->write(upstream->readAll());
        client->disconnectFromHost();
    });
}
