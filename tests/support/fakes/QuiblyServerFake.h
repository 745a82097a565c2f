#pragma once

#include "cloud/local/Actor.h"
#include "cloud/local/LocalBackend.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

#include <map>
#include <memory>

class QTcpSocket;
class QWebSocket;

// A small Quibly server on 127.0.0.1 for client tests: the server's wire protocol (HTTP/JSON and
// the listener WebSocket on one port) over the embedded backend's own logic in memory. Every
// answer closes its connection. stop() behaves like a crashed server (the port closes, every
// connection drops without a word) while the data stays for a start() on the same port.
class QuiblyServerFake final : public QObject {
    Q_OBJECT

public:
    explicit QuiblyServerFake(QObject* parent = nullptr);
    ~QuiblyServerFake() override;

    // Listens (again on the same port after stop()); false when the port cannot be had.
    bool start();
    void stop();

    QUrl url() const;
    // Listener connections accepted so far.
    int listenerConnectionCount() const { return m_listenerConnections; }
    cloud::local::LocalBackend& backend() { return *m_backend; }

signals:
    void listenerConnected();

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    struct Subscription;
    struct ListenerClient;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onListenerConnection();
    void onListenerMessage(QWebSocket* socket, const QString& text);
    QCoro::Task<> respond(QPointer<QTcpSocket> socket, QByteArray method, QByteArray path, QByteArray authorization,
                          QByteArray contentType, QByteArray body);
    QCoro::Task<Answer> dispatch(QByteArray method, QString path, QByteArray authorization, QByteArray contentType,
                                 QByteArray body);
    cloud::local::Actor actorFor(const QByteArray& authorization, const QString& domain);
    void publish();
    void deliver(ListenerClient& client, const QString& id);

    std::shared_ptr<cloud::local::LocalBackend> m_backend;
    QTcpServer m_server;
    QWebSocketServer m_listeners;
    quint16 m_port = 0;
    int m_listenerConnections = 0;
    QHash<QString, std::pair<QByteArray, QByteArray>> m_files; // path -> (type, bytes)
    std::map<QWebSocket*, std::unique_ptr<ListenerClient>> m_clients;
};
