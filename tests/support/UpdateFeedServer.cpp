/*
 * Answers HTTP requests over plain sockets, driven by the event loop. Each connection collects
 * bytes in its own buffer until the blank line arrives; the request is then counted and kept, and
 * the response last given to respond() is sent unless the server is silent.
 */
#include "support/UpdateFeedServer.h"

#include <QHostAddress>

UpdateFeedServer::UpdateFeedServer(QObject* parent)
    : QObject(parent)
{
    // Port 0 lets the system pick a free port, which url() then reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &UpdateFeedServer::onNewConnection);
}

QUrl UpdateFeedServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void UpdateFeedServer::respond(int status, const QByteArray& body, const QByteArray& contentType)
{
    m_status = status;
    m_body = body;
    m_contentType = contentType;
}

void UpdateFeedServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("buffer", QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void UpdateFeedServer::onReadyRead(QTcpSocket* socket)
{
    // A request may arrive in pieces, even split inside the blank line, so the search runs over
    // everything kept so far.
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    if (!buffer.contains("\r\n\r\n"))
        return; // a GET has no body: the request ends with the blank line
    // Counted before the silent check, so a test can see that an unanswered request did arrive.
    ++m_requestCount;
    m_lastRequest = buffer;
    socket->setProperty("buffer", QByteArray());
    if (m_silent)
        return;

    QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\n";
    response += "Content-Type: " + m_contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += m_body;
    socket->write(response);
    // Closes only after the bytes queued by write() have been sent.
    socket->disconnectFromHost();
}
