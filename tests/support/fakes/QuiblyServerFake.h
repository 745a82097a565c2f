#pragma once

#include "cloud/local/Actor.h"
#include "cloud/local/LocalBackend.h"
#include "cloud/wire/Endpoints.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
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
// the listener WebSocket on one port) over the embedded backend's own logic in memory, routed
// by the server's list of endpoints. Every answer closes its connection. stop() behaves like a crashed server
// (the port closes, every connection drops without a word) while the data stays for a start() on the same port.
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

    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // The methods the path takes, for a 405 answer; empty otherwise.
        QByteArray allow {};
    };
    struct Request {
        QByteArray method;
        QString path;
        QByteArray authorization;
        QByteArray contentType;
        QByteArray body;
        // The body as a JSON object; empty when it is none.
        QJsonObject json;
    };
    // The fake serves the server's endpoints (cloud/wire/Endpoints.h) but the mailed links'
    // pages (a browser's, not the client's; the fake sends no mail).
    static bool serves(cloud::wire::EndpointId id);

signals:
    void listenerConnected();

private:
    struct Subscription;
    struct ListenerClient;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onListenerConnection();
    void onListenerMessage(QWebSocket* socket, const QString& text);
    QCoro::Task<> respond(QPointer<QTcpSocket> socket, const cloud::wire::Endpoint* endpoint, Request request);
    QCoro::Task<Answer> dispatch(const cloud::wire::Endpoint& endpoint, const Request& request);
    static Answer noRoute(const Request& request);
    cloud::local::Actor actorFor(const QByteArray& authorization, const QString& domain);

    QCoro::Task<Answer> signUp(const Request& request, const cloud::local::Actor&);
    QCoro::Task<Answer> signIn(const Request& request, const cloud::local::Actor&);
    QCoro::Task<Answer> openSession(const Request& request, bool newAccount);
    QCoro::Task<Answer> signOut(const Request& request, const cloud::local::Actor&);
    QCoro::Task<Answer> passwordReset(const Request& request, const cloud::local::Actor&);
    QCoro::Task<Answer> session(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> getDocument(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> queryDocuments(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> writeDocuments(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> callFunction(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> fileUrl(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> putFile(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> getFile(const Request& request, const cloud::local::Actor& actor);
    QCoro::Task<Answer> deleteFile(const Request& request, const cloud::local::Actor& actor);
    // The store path of a file request, once the actor may use it so.
    QString authorizedFile(const QString& path, const cloud::local::Actor& actor, cloud::local::FileAccess access);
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
