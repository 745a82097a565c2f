#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// A plain client of quibly-server for tests: blocking HTTP requests (the server always answers;
// CTest's timeout bounds a broken one) and a WebSocket whose waits for a message have an end, so
// a missing snapshot fails the test instead of hanging it.
namespace ServerTestClient {

struct Reply {
    int status = 0;
    QByteArray body;
    QString contentType;
    bool keepAlive = false;
    QJsonObject json() const;
    // The "error" member of an error answer.
    QJsonObject error() const { return json().value(QStringLiteral("error")).toObject(); }
    int errorCode() const { return error().value(QStringLiteral("code")).toInt(); }
    QString errorDomain() const { return error().value(QStringLiteral("domain")).toString(); }
};

// One request on a fresh connection.
Reply request(quint16 port, const QString& method, const QString& target, const QByteArray& body = {},
    const QString& token = {}, const QString& contentType = QStringLiteral("application/json"));
Reply post(quint16 port, const QString& target, const QJsonObject& body, const QString& token = {});

// Requests one after another on one kept-alive connection, as the app's network stack sends
// them; connects again when the server closed it.
class Connection {
public:
    explicit Connection(quint16 port);
    ~Connection();
    Reply post(const QString& target, const QJsonObject& body, const QString& token = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The HTTP status answering a WebSocket upgrade to /v1/listen (101 when accepted; the
// connection is closed right after).
int upgradeStatus(quint16 port, const QString& token);

class Listener {
public:
    // Connects to /v1/listen.
    Listener(quint16 port, const QString& token);
    ~Listener();

    bool isOpen() const;
    void send(const QJsonObject& message);
    // The next message, or nullopt when none arrives within the timeout or the server closed.
    std::optional<QJsonObject> next(int timeoutMs = 5000);
    // The code of the server's closing frame once next() met it (1008: the session ended); 0
    // before that or when the connection ended without one.
    int closeCode() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ServerTestClient
