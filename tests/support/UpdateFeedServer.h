#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A tiny HTTP/1.1 server on 127.0.0.1 that answers every GET with one configurable response,
// for update-feed tests. It can also stay silent to exercise transfer timeouts.
class UpdateFeedServer final : public QObject {
    Q_OBJECT

public:
    explicit UpdateFeedServer(QObject* parent = nullptr);

    // The feed address on this server (any path answers the same).
    QUrl url(const QString& path = QStringLiteral("/appcast.json")) const;

    void respond(int status, const QByteArray& body, const QByteArray& contentType = "application/json");
    // Accept connections and read requests but never answer them.
    void setSilent(bool silent) { m_silent = silent; }

    int requestCount() const { return m_requestCount; }
    const QByteArray& lastRequest() const { return m_lastRequest; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType = "application/json";
    bool m_silent = false;
    int m_requestCount = 0;
    QByteArray m_lastRequest;
};
