#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

// A real HTTP/1.1 server on 127.0.0.1 that plays the Gemini generateContent service.
// It answers requests in arrival order from a script of responses (then with the
// fallback response) and records every request it received. Point a GeminiService at
// baseUrl(), or call exportAsGeminiBaseUrl() so services made with standard settings use it.
class GeminiServerFake final : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
        bool stall = false; // read the request, never answer (the client must time out)
        bool hangUp = false; // read the request, close the connection without answering
        bool stallBody = false; // send the head and half the body, then nothing more

        // 200 with the text as the first candidate's first part.
        static Response reply(const QString& text);
        // `status` with the service's JSON error object carrying `message`.
        static Response apiError(int status, const QString& message);
        // `status` with a body that is not JSON.
        static Response plainStatus(int status, const QByteArray& body = QByteArrayLiteral("upstream unavailable"));
        // Any status and body, sent as JSON.
        static Response raw(int status, const QByteArray& body);
        static Response stalled();
        static Response hungUp();
        // 200 with a reply whose body stops halfway (the client must time out).
        static Response stalledInBody(const QString& text);
    };

    struct Request {
        QByteArray method;
        QByteArray target; // the request target as sent: path and query
        QByteArray path; // without the query
        QByteArray query; // after '?', empty when none
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    explicit GeminiServerFake(QObject* parent = nullptr);
    ~GeminiServerFake() override;

    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    quint16 port() const;

    void enqueue(const Response& response);
    void enqueue(const QList<Response>& responses);
    // Answer once the script is used up; a 500 with a plain body unless set.
    void setFallback(const Response& response);

    const QList<Request>& requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    // Connections accepted so far.
    int connectionCount() const { return m_connections; }
    void clearRequests() { m_requests.clear(); }

    // Sets QUIBLY_GEMINI_BASE_URL to baseUrl() until this server is destroyed.
    void exportAsGeminiBaseUrl();

signals:
    void requestReceived(int index);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server;
    QList<Response> m_script;
    Response m_fallback;
    QList<Request> m_requests;
    int m_connections = 0;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    std::optional<QByteArray> m_previousBaseUrl;
    bool m_exported = false;
};
