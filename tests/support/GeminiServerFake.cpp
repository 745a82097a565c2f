/*
 * Runs a small HTTP/1.1 server on the loopback interface that answers requests from a script of
 * prepared responses. Bytes from each socket gather in that socket's own buffer until a whole
 * request can be cut off, recorded and paired with the next scripted response, or with the
 * fallback once the script is empty. The script and the request list are shared by all
 * connections, so responses go out in the order requests complete, whichever socket they came
 * from. The base URL can also be put in an environment variable, which the destructor restores.
 */
#include "support/GeminiServerFake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr const char* kBaseUrlVariable = "QUIBLY_GEMINI_BASE_URL";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line complete for codes not listed: 502 goes out as "HTTP/1.1 502
        // Status".
        return "Status";
    }
}

// Splits one complete request off the front of `buffer`; nothing when it is not all there.
std::optional<GeminiServerFake::Request> takeRequest(QByteArray& buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    GeminiServerFake::Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // For "/v1/models?alt=json" the path is "/v1/models" and the query "alt=json"; target keeps
    // both.
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Names were lower-cased on insertion, so the client's spelling does not matter; a missing
    // length counts as 0.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    // The buffer is still untouched here, so the next call parses the same request again with more
    // bytes.
    if (buffer.size() - bodyStart < length)
        return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    // With headerEnd 40 and length 10, the request takes 54 bytes; of 60 buffered, the last 6 stay
    // as the start of the next request.
    buffer.remove(0, bodyStart + length);
    return request;
}

} // namespace

GeminiServerFake::Response GeminiServerFake::Response::reply(const QString& text)
{
    const QJsonObject part { { QStringLiteral("text"), text } };
    const QJsonObject content { { QStringLiteral("parts"), QJsonArray { part } },
        { QStringLiteral("role"), QStringLiteral("model") } };
    const QJsonObject candidate { { QStringLiteral("content"), content },
        { QStringLiteral("finishReason"), QStringLiteral("STOP") } };
    const QJsonObject body { { QStringLiteral("candidates"), QJsonArray { candidate } } };
    return raw(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The HTTP status is repeated as the body's code, while the body's status text is "ERROR" for
// every code.
GeminiServerFake::Response GeminiServerFake::Response::apiError(int status, const QString& message)
{
    const QJsonObject error { { QStringLiteral("code"), status }, { QStringLiteral("message"), message },
        { QStringLiteral("status"), QStringLiteral("ERROR") } };
    return raw(
        status, QJsonDocument(QJsonObject { { QStringLiteral("error"), error } }).toJson(QJsonDocument::Compact));
}

GeminiServerFake::Response GeminiServerFake::Response::plainStatus(int status, const QByteArray& body)
{
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = QByteArrayLiteral("text/plain");
    return response;
}

GeminiServerFake::Response GeminiServerFake::Response::raw(int status, const QByteArray& body)
{
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

GeminiServerFake::Response GeminiServerFake::Response::stalled()
{
    Response response;
    response.stall = true;
    return response;
}

GeminiServerFake::Response GeminiServerFake::Response::hungUp()
{
    Response response;
    response.hangUp = true;
    return response;
}

GeminiServerFake::Response GeminiServerFake::Response::stalledInBody(const QString& text)
{
    Response response = reply(text);
    // The body stays whole here; answer() does the cutting.
    response.stallBody = true;
    return response;
}

GeminiServerFake::GeminiServerFake(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_fallback(Response::plainStatus(500, QByteArrayLiteral("no scripted response left")))
{
    // Port 0 lets the system pick a free port, so baseUrl() differs between instances.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("GeminiServerFake: cannot listen on 127.0.0.1");
    connect(m_server, &QTcpServer::newConnection, this, &GeminiServerFake::onNewConnection);
}

GeminiServerFake::~GeminiServerFake()
{
    if (!m_exported)
        return;
    // No saved value means the variable was unset before the export, so it is removed rather than
    // set to empty.
    if (m_previousBaseUrl)
        qputenv(kBaseUrlVariable, *m_previousBaseUrl);
    else
        qunsetenv(kBaseUrlVariable);
}

QString GeminiServerFake::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 GeminiServerFake::port() const
{
    return m_server->serverPort();
}

void GeminiServerFake::enqueue(const Response& response)
{
    m_script.append(response);
}

void GeminiServerFake::enqueue(const QList<Response>& responses)
{
    m_script.append(responses);
}

void GeminiServerFake::setFallback(const Response& response)
{
    m_fallback = response;
}

void GeminiServerFake::exportAsGeminiBaseUrl()
{
    // Only the first export saves the old value; a second would otherwise save this server's own
    // URL.
    if (!m_exported && qEnvironmentVariableIsSet(kBaseUrlVariable))
        m_previousBaseUrl = qgetenv(kBaseUrlVariable);
    m_exported = true;
    qputenv(kBaseUrlVariable, baseUrl().toUtf8());
}

void GeminiServerFake::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void GeminiServerFake::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    while (std::optional<Request> request = takeRequest(buffer)) {
        m_requests.append(*request);
        // Taken before the signal, so a slot that enqueues more affects later requests only.
        const Response response = m_script.isEmpty() ? m_fallback : m_script.takeFirst();
        emit requestReceived(static_cast<int>(m_requests.size() - 1));
        answer(socket, response);
        // After a hang-up the disconnected handler may already have removed the entry `buffer`
        // refers to, so the loop must not touch it again.
        if (response.stall || response.hangUp || response.stallBody)
            return;
    }
}

void GeminiServerFake::answer(QTcpSocket* socket, const Response& response)
{
    // The socket stays open with nothing sent, so the client keeps waiting.
    if (response.stall)
        return;
    if (response.hangUp) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // Announces the full size even for a stalled body: of 101 bytes only 50 are sent, and the
    // client waits for the rest.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + (response.stallBody ? response.body.left(response.body.size() / 2) : response.body));
}
