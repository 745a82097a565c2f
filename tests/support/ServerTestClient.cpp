/*
 * Talks to the server with blocking Boost.Beast calls, each helper owning its own io_context.
 * request(), post() and Connection all go through exchange(), which writes one request and reads
 * one answer; they differ in how long the socket lives. Listener keeps a WebSocket open instead
 * and reads it asynchronously, running its io_context only inside next(). Once a read there fails
 * or times out, the listener stays closed.
 */
#include "support/ServerTestClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <QJsonDocument>

#include <chrono>

namespace ServerTestClient {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

void connect(tcp::socket& socket, quint16 port)
{
    // This overload throws when the connection fails, whereas the reads and writes in exchange()
    // report through an error code.
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
}

} // namespace

QJsonObject Reply::json() const
{
    // A body that is not a JSON object gives an empty object, so errorCode() is then 0 and
    // errorDomain() empty.
    return QJsonDocument::fromJson(body).object();
}

namespace {

// One request and its answer over an open connection; keep-alive unless the server ends it.
Reply exchange(tcp::socket& socket, const QString& method, const QString& target, const QByteArray& body,
    const QString& token, const QString& contentType)
{
    http::request<http::string_body> request(http::string_to_verb(method.toStdString()), target.toStdString(), 11);
    request.set(http::field::host, "127.0.0.1");
    if (!token.isEmpty())
        request.set(http::field::authorization, "Bearer " + token.toStdString());
    if (!body.isEmpty() || method != QLatin1String("GET")) {
        request.set(http::field::content_type, contentType.toStdString());
        request.body().assign(body.constData(), std::size_t(body.size()));
    }
    // Must follow the body, since it derives Content-Length from it; a POST with an empty body
    // gets a length of 0.
    request.prepare_payload();
    beast::error_code error;
    http::write(socket, request, error);
    // A server that refuses a large body may answer before reading it all: read either way.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises the parser's default limit so that large answers, up to 64 MiB, can be read.
    parser.body_limit(64 * 1024 * 1024);
    http::read(socket, buffer, parser, error);
    // Without a complete header there is no status to report, so the reply keeps status 0 and
    // keepAlive false. If only the body was cut short, the status and the part that arrived are
    // still returned.
    if (error && !parser.is_header_done())
        return Reply {};
    const auto& response = parser.get();
    return Reply { int(response.result_int()), QByteArray(response.body().data(), qsizetype(response.body().size())),
        QString::fromStdString(std::string(response[http::field::content_type])), response.keep_alive() };
}

} // namespace

Reply request(quint16 port, const QString& method, const QString& target, const QByteArray& body, const QString& token,
    const QString& contentType)
{
    net::io_context io;
    tcp::socket socket(io);
    connect(socket, port);
    return exchange(socket, method, target, body, token, contentType);
}

// The socket is built on io, so io must be declared before it and is destroyed after it.
struct Connection::Private {
    quint16 port = 0;
    net::io_context io;
    tcp::socket socket { io };
};

Connection::Connection(quint16 port)
    : d(std::make_unique<Private>())
{
    d->port = port;
}

Connection::~Connection() = default;

Reply Connection::post(const QString& target, const QJsonObject& body, const QString& token)
{
    // The socket opens on the first post and again after an answer that ended the connection.
    if (!d->socket.is_open())
        connect(d->socket, d->port);
    Reply reply = exchange(d->socket, QStringLiteral("POST"), target,
        QJsonDocument(body).toJson(QJsonDocument::Compact), token, QStringLiteral("application/json"));
    // Also taken after a failed exchange, whose empty reply has keepAlive false, so the next post
    // starts on a new socket.
    if (!reply.keepAlive) {
        beast::error_code ignored;
        d->socket.close(ignored);
    }
    return reply;
}

Reply post(quint16 port, const QString& target, const QJsonObject& body, const QString& token)
{
    return request(port, QStringLiteral("POST"), target, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

// Writes the upgrade request by hand so that a refusal's status can be read like any other answer.
// Only the header is read, because a 101 is followed by WebSocket frames, not an HTTP body.
// Returns 0 when no complete header arrives.
int upgradeStatus(quint16 port, const QString& token)
{
    net::io_context io;
    tcp::socket socket(io);
    connect(socket, port);
    http::request<http::empty_body> request(http::verb::get, "/v1/listen", 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::sec_websocket_version, "13");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    if (!token.isEmpty())
        request.set(http::field::authorization, "Bearer " + token.toStdString());
    beast::error_code error;
    http::write(socket, request, error);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    http::read_header(socket, buffer, parser, error);
    return parser.is_header_done() ? int(parser.get().result_int()) : 0;
}

struct Listener::Private {
    net::io_context io;
    websocket::stream<tcp::socket> socket { io };
    beast::flat_buffer buffer;
    bool open = false;
    int closeCode = 0;
};

Listener::Listener(quint16 port, const QString& token)
    : d(std::make_unique<Private>())
{
    connect(d->socket.next_layer(), port);
    // The decorator edits the handshake request before it is sent, so it must be set before
    // handshake(). It captures the token by value because the stream keeps the function.
    d->socket.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
        if (!token.isEmpty())
            request.set(http::field::authorization, "Bearer " + token.toStdString());
    }));
    websocket::response_type response;
    beast::error_code error;
    d->socket.handshake(response, "127.0.0.1", "/v1/listen", error);
    // A refused upgrade does not throw; it leaves the listener closed, and next() then returns
    // nullopt at once.
    d->open = !error;
}

Listener::~Listener()
{
    // Shuts down the TCP connection without a WebSocket closing handshake, which would wait for
    // the server's answer.
    if (d->open) {
        beast::error_code ignored;
        d->socket.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    }
}

int Listener::closeCode() const
{
    return d->closeCode;
}

bool Listener::isOpen() const
{
    return d->open;
}

void Listener::send(const QJsonObject& message)
{
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    d->socket.text(true);
    d->socket.write(net::buffer(text.constData(), std::size_t(text.size())));
}

// Starts one read and runs the io_context until it completes or the time is up. An empty `result`
// means the read is still pending; a set one holds its outcome, where a zero error code means a
// message arrived.
std::optional<QJsonObject> Listener::next(int timeoutMs)
{
    if (!d->open)
        return std::nullopt;
    // Asynchronous, so that the wait has an end: a blocking read would wait past any socket
    // timeout (Asio polls again after one) and hang the test instead of failing it.
    d->buffer.consume(d->buffer.size());
    std::optional<beast::error_code> result;
    d->socket.async_read(d->buffer, [&result](beast::error_code error, std::size_t) { result = error; });
    // An io_context that ran out of work stays stopped, so without this a second call would return
    // at once without reading.
    d->io.restart();
    d->io.run_for(std::chrono::milliseconds(timeoutMs));
    // The pending read refers to the local `result` and to the buffer, so it must finish before
    // this function returns. Closing the socket cancels it, and run() then delivers its handler,
    // which sets `result` to an error.
    if (!result) {
        beast::error_code ignored;
        d->socket.next_layer().close(ignored);
        d->io.restart();
        d->io.run(); // lets the cancelled read finish
    }
    // Beast reports this error after a closing handshake, when reason() holds the server's code,
    // for example 1008. A timeout or a dropped connection leaves closeCode at 0.
    if (result && *result == websocket::error::closed)
        d->closeCode = int(d->socket.reason().code);
    if (!result || *result) {
        d->open = false; // timed out or closed: the stream is unusable now
        return std::nullopt;
    }
    const auto data = d->buffer.data();
    return QJsonDocument::fromJson(QByteArray(static_cast<const char*>(data.data()), qsizetype(data.size()))).object();
}

} // namespace ServerTestClient
