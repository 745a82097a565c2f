#include "server/http/HttpSession.h"

#include "cloud/wire/WirePaths.h"
#include "server/http/ApiErrors.h"
#include "server/http/Router.h"
#include "server/http/WebSocketSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include <functional>

namespace server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using cloud::CloudError;

namespace {

constexpr std::size_t maxHeaderBytes = 16 * 1024;

QString text(beast::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

QString bearerToken(const http::request<http::string_body>& request)
{
    const QString header = text(request[http::field::authorization]);
    const QLatin1String scheme("Bearer ");
    return header.startsWith(scheme, Qt::CaseInsensitive) ? header.mid(scheme.size()).trimmed() : QString();
}

// Kept out of the caller: a coroutine started from a lane job and left to finish on its own.
QCoro::Task<> answerOnLane(const ApiHandler& handler, LaneServices& lane, ApiRequest request, const Route* route,
    std::function<void(ApiResponse)> done)
{
    ApiResponse response = co_await handler.handle(lane, std::move(request), route);
    done(std::move(response));
}

} // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, ServerContext& context)
    : m_stream(std::move(socket))
    , m_context(context)
{
}

void HttpSession::start()
{
    net::dispatch(m_stream.get_executor(), std::bind_front(&HttpSession::readHeader, shared_from_this()));
}

void HttpSession::readHeader()
{
    m_parser.emplace();
    m_parser->header_limit(maxHeaderBytes);
    // The parser compares a declared length with this limit while it reads the header; the
    // limit of the endpoint is applied once the header says which one it is.
    m_parser->body_limit(std::max(m_context.limits.maxBodyBytes, m_context.limits.maxFileBytes));
    m_stream.expires_after(m_context.limits.idleTimeout);
    http::async_read_header(m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
}

void HttpSession::onHeader(beast::error_code error)
{
    if (error == http::error::body_limit) // a declared length over both limits
        return onRequest(error);
    if (error)
        return close();
    const bool upload = m_parser->get().method() == http::verb::put;
    const std::size_t limit = upload ? m_context.limits.maxFileBytes : m_context.limits.maxBodyBytes;
    const auto declared = m_parser->content_length();
    if (declared && *declared > limit)
        return onRequest(http::error::body_limit);
    m_parser->body_limit(limit);
    http::async_read(m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRequest(error); });
}

void HttpSession::onRequest(beast::error_code error)
{
    if (error == http::error::body_limit) {
        const QString path = text(m_parser->get().target()).section(QLatin1Char('?'), 0, 0);
        ApiResponse response = ApiErrors::reply(ApiErrors::transport(path, CloudError::resourceExhausted,
            QStringLiteral("The request body is larger than the server accepts.")));
        response.status = 413;
        return answer(response, false); // the rest of the body is never read
    }
    if (error)
        return close();

    Request request = m_parser->release();
    const QString token = bearerToken(request);
    const std::string address = clientAddress(request);
    // A token that is not (yet) known to be a live session is charged to the address.
    const std::string key = m_context.rateLimiter.clientKey(token, address);
    const QString path = text(request.target()).section(QLatin1Char('?'), 0, 0);
    if (!m_context.rateLimiter.allow(key))
        return answer(ApiErrors::reply(ApiErrors::transport(
                          path, CloudError::resourceExhausted, QStringLiteral("Too many requests. Try again later."))),
            request.keep_alive());
    const QString method = text(request.method_string());
    // Null when no route serves the request: ApiHandler refuses it.
    const Route* route = serverRoutes().find(method, path);
    if (beast::websocket::is_upgrade(request)) {
        // The one route without a handler is the listener's.
        if (!route || route->target.handler)
            return answer(ApiErrors::reply(ApiErrors::transport(
                              path, CloudError::notFound, QStringLiteral("There is no WebSocket at %1.").arg(path))),
                false);
        return upgrade(std::move(request), token, key);
    }

    ApiRequest apiRequest { method, path, text(request.target()).section(QLatin1Char('?'), 1),
        QByteArray(request.body().data(), qsizetype(request.body().size())), text(request[http::field::content_type]),
        token, QString::fromStdString(RateLimiter::client(address)) };
    const bool keepAlive = request.keep_alive();
    auto self = shared_from_this();
    const ApiHandler& handler = m_context.handler;
    m_context.pool.post(
        [self, keepAlive, &handler, route, apiRequest = std::move(apiRequest)](LaneServices& lane) mutable {
            answerOnLane(handler, lane, std::move(apiRequest), route, [self, keepAlive](ApiResponse response) {
                net::post(self->m_stream.get_executor(),
                    [self, keepAlive, response = std::move(response)] { self->answer(response, keepAlive); });
            });
        });
}

void HttpSession::upgrade(Request request, QString token, std::string key)
{
    std::shared_ptr<void> slot = m_context.sockets->acquire(key);
    if (!slot)
        return answer(ApiErrors::reply(CloudError::database(
                          CloudError::resourceExhausted, QStringLiteral("Too many open listener connections."))),
            false);
    auto self = shared_from_this();
    auto shared = std::make_shared<Request>(std::move(request));
    // The token is checked before the upgrade so that a dead session hears 401, as on HTTP.
    m_context.pool.post([self, shared, token, key, slot](LaneServices& lane) {
        bool alive = true;
        try {
            alive = lane.actorFor(token).has_value();
        } catch (const std::exception&) {
            alive = false;
        }
        if (alive && !token.isEmpty())
            self->m_context.rateLimiter.rememberSession(token);
        net::post(self->m_stream.get_executor(), [self, shared, token, key, slot, alive] {
            if (!alive)
                return self->answer(ApiErrors::sessionEnded(cloud::wire::WirePaths::listen), false);
            self->m_stream.expires_never();
            auto session = std::make_shared<WebSocketSession>(
                self->m_stream.release_socket(), self->m_context, token, key, slot);
            session->start(std::move(*shared));
        });
    });
}

void HttpSession::answer(const ApiResponse& apiResponse, bool keepAlive)
{
    m_response = std::make_shared<http::response<http::string_body>>();
    m_response->version(11);
    m_response->result(unsigned(apiResponse.status));
    m_response->set(http::field::server, "quibly-server");
    m_response->set(http::field::content_type, apiResponse.contentType.toStdString());
    m_response->set(http::field::cache_control, "no-store");
    // The reset page carries a one-time token: never in a Referer, never inside another site's frame.
    m_response->set("Referrer-Policy", "no-referrer");
    m_response->set("X-Frame-Options", "DENY");
    m_response->set("X-Content-Type-Options", "nosniff");
    m_response->body().assign(apiResponse.body.constData(), std::size_t(apiResponse.body.size()));
    m_response->keep_alive(keepAlive);
    m_response->prepare_payload();
    m_stream.expires_after(m_context.limits.idleTimeout);
    http::async_write(
        m_stream, *m_response, [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
            self->onWritten(keepAlive, error);
        });
}

void HttpSession::onWritten(bool keepAlive, beast::error_code error)
{
    m_response.reset();
    if (error || !keepAlive)
        return close();
    readHeader();
}

void HttpSession::close()
{
    beast::error_code ignored;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    // Closing with unread bytes makes the kernel reset the connection, and the client may lose
    // the answer it has not read yet: read what it still sends (a refused body) for a moment.
    m_stream.expires_after(std::chrono::seconds(5));
    drain();
}

void HttpSession::drain()
{
    m_buffer.consume(m_buffer.size());
    m_stream.async_read_some(
        m_buffer.prepare(16 * 1024), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (!error)
                self->drain();
        });
}

std::string HttpSession::clientAddress(const Request& request) const
{
    if (m_context.behindProxy) {
        const QString forwarded = text(request["X-Forwarded-For"]);
        if (!forwarded.isEmpty())
            return forwarded.section(QLatin1Char(','), -1).trimmed().toStdString();
    }
    beast::error_code error;
    const auto endpoint = m_stream.socket().remote_endpoint(error);
    return error ? std::string() : endpoint.address().to_string();
}

} // namespace server
