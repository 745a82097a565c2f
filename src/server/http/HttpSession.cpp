#include "server/http/HttpSession.h"

#include "cloud/wire/RouteTable.h"
#include "cloud/wire/WirePaths.h"
#include "server/http/ApiErrors.h"
#include "server/http/NetLogging.h"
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

QString bearerToken(const http::request_header<>& request)
{
    const QString header = text(request[http::field::authorization]);
    const QLatin1String scheme("Bearer ");
    return header.startsWith(scheme, Qt::CaseInsensitive) ? header.mid(scheme.size()).trimmed() : QString();
}

// Kept out of the caller: a coroutine started from a lane job and left to finish on its own.
QCoro::Task<> answerOnLane(const ApiHandler& handler, LaneServices& lane, ApiRequest request,
    const cloud::wire::Endpoint* endpoint, std::function<void(ApiResponse)> done)
{
    ApiResponse response = co_await handler.handle(lane, std::move(request), endpoint);
    done(std::move(response));
}

// Counts the request as in flight while it lives: a draining instance waits for these.
std::shared_ptr<void> holdInFlight(ServerContext& context)
{
    ++context.requestsInFlight;
    return std::shared_ptr<void>(&context, [](ServerContext* held) { --held->requestsInFlight; });
}

} // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, ServerContext& context, std::shared_ptr<void> limitSlots)
    : m_stream(std::move(socket))
    , m_context(context)
    , m_slots(std::move(limitSlots))
{
}

void HttpSession::start()
{
    // A new connection sends its request at once: the header deadline runs from the connect, and
    // a draining instance waits for it as for any request in flight.
    m_inFlight = holdInFlight(m_context);
    net::dispatch(m_stream.get_executor(), std::bind_front(&HttpSession::readHeader, shared_from_this()));
}

void HttpSession::awaitRequest()
{
    if (m_buffer.size() > 0) // the next request came with the last one
        return readHeader();
    // A draining instance serves no further request on a kept-alive connection.
    if (m_context.draining)
        return close();
    // Between requests a kept-alive connection may rest for the idle timeout; once a request's
    // first bytes are in, its header has the header deadline.
    m_stream.expires_after(m_context.limits.idleTimeout);
    m_stream.async_read_some(
        m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
            if (error)
                return self->abort();
            self->m_buffer.commit(bytes);
            self->readHeader();
        });
}

void HttpSession::readHeader()
{
    m_parser.emplace();
    m_parser->header_limit(maxHeaderBytes);
    // The parser compares a declared length with this limit while it reads the header; the
    // limit of the endpoint is applied once the header says which one it is.
    m_parser->body_limit(std::max(m_context.limits.maxBodyBytes, m_context.limits.maxFileBytes));
    // One deadline for the whole header: a client that trickles it byte by byte is cut off too.
    m_stream.expires_after(m_context.limits.headerTimeout);
    http::async_read_header(m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
}

void HttpSession::onHeader(beast::error_code error)
{
    if (error && error != http::error::body_limit) // a declared length over both limits is answered
        return abort();
    const auto& header = m_parser->get();
    m_method = text(header.method_string());
    m_path = text(header.target()).section(QLatin1Char('?'), 0, 0);
    m_started = std::chrono::steady_clock::now();
    if (!m_inFlight)
        m_inFlight = holdInFlight(m_context);
    // Outside the limits and before anything else: a probe must not be refused by them.
    if (std::optional<ApiResponse> health = healthAnswer(header))
        return answer(*health, false);
    m_token = bearerToken(header);
    m_clientAddress = clientAddress(header);
    // A token that is not (yet) known to be a live session is charged to the address.
    m_clientKey = m_context.rateLimiter.clientKey(m_token, m_clientAddress);
    // Before the body: a client over its rate costs no buffer and no read of what it sends.
    if (!m_context.rateLimiter.allow(m_clientKey)) {
        const QString path = text(header.target()).section(QLatin1Char('?'), 0, 0);
        return answer(ApiErrors::reply(ApiErrors::transport(
                          path, CloudError::resourceExhausted, QStringLiteral("Too many requests. Try again later."))),
            false);
    }
    if (error)
        return onRequest(error);
    const bool upload = header.method() == http::verb::put;
    const std::size_t limit = upload ? m_context.limits.maxFileBytes : m_context.limits.maxBodyBytes;
    const auto declared = m_parser->content_length();
    if (declared && *declared > limit)
        return onRequest(http::error::body_limit);
    m_parser->body_limit(limit);
    m_stream.expires_after(m_context.limits.bodyTimeout);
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
        return abort();

    Request request = m_parser->release();
    const QString path = text(request.target()).section(QLatin1Char('?'), 0, 0);
    const QString method = text(request.method_string());
    // Null when no endpoint serves the request: ApiHandler refuses it.
    const cloud::wire::Endpoint* route = cloud::wire::RouteTable::find(method, path);
    if (beast::websocket::is_upgrade(request)) {
        if (!route || route->id != cloud::wire::EndpointId::listen)
            return answer(ApiErrors::reply(ApiErrors::transport(
                              path, CloudError::notFound, QStringLiteral("There is no WebSocket at %1.").arg(path))),
                false);
        // A listener here would miss what other instances write while this one does not hear
        // the database: the client tries again, through the proxy most likely at another one.
        if (!m_context.isReady())
            return answer(ApiErrors::reply(ApiErrors::transport(path, CloudError::unavailable,
                              QStringLiteral("This instance does not hear every change now. Connect again."))),
                false);
        return upgrade(std::move(request));
    }

    ApiRequest apiRequest { method, path, text(request.target()).section(QLatin1Char('?'), 1),
        QByteArray(request.body().data(), qsizetype(request.body().size())), text(request[http::field::content_type]),
        m_token, QString::fromStdString(RateLimiter::client(m_clientAddress)), text(request[http::field::origin]) };
    const bool keepAlive = request.keep_alive();
    // Nothing to look up for a request no route serves: no lane's time for it.
    if (!route)
        return answer(m_context.handler.unrouted(apiRequest), keepAlive);
    auto self = shared_from_this();
    const ApiHandler& handler = m_context.handler;
    // The client's requests beyond its share of the lanes wait for its own to finish, off the lanes.
    const bool admitted = m_context.admission->admit(m_clientKey,
        [self, keepAlive, &handler, route, apiRequest = std::move(apiRequest)](
            RequestAdmission::Ticket ticket) mutable {
            self->m_context.pool.post([self, keepAlive, &handler, route, apiRequest = std::move(apiRequest),
                                          ticket = std::move(ticket)](LaneServices& lane) mutable {
                answerOnLane(handler, lane, std::move(apiRequest), route,
                    [self, keepAlive, ticket = std::move(ticket)](ApiResponse response) mutable {
                        ticket.reset(); // off the lane: the client's next request may have it
                        net::post(self->m_stream.get_executor(),
                            [self, keepAlive, response = std::move(response)] { self->answer(response, keepAlive); });
                    });
            });
        });
    if (!admitted)
        answer(ApiErrors::reply(ApiErrors::transport(
                   path, CloudError::resourceExhausted, QStringLiteral("Too many requests. Try again later."))),
            keepAlive);
}

void HttpSession::upgrade(Request request)
{
    auto self = shared_from_this();
    auto shared = std::make_shared<Request>(std::move(request));
    // The token is checked before the upgrade so that a dead session hears 401, as on HTTP; its
    // account is what the listener limits count.
    m_context.pool.post([self, shared, token = m_token](LaneServices& lane) {
        std::optional<cloud::local::Actor> actor;
        try {
            actor = lane.actorFor(token);
        } catch (const std::exception&) {
            actor.reset();
        }
        if (actor && actor->uid && !token.isEmpty())
            self->m_context.rateLimiter.rememberSession(token, *actor->uid);
        net::post(self->m_stream.get_executor(), [self, shared, actor] {
            if (!actor)
                return self->answer(ApiErrors::sessionEnded(cloud::wire::WirePaths::listen), false);
            self->openListener(std::move(*shared), actor->uid);
        });
    });
}

void HttpSession::openListener(Request request, const std::optional<QString>& uid)
{
    // Per account, whichever of its sign-ins a socket uses; nobody is counted by address.
    const std::string account = uid ? "u:" + uid->toStdString() : m_clientKey;
    std::shared_ptr<void> socketSlot = m_context.sockets->acquire(account);
    if (!socketSlot)
        return answer(ApiErrors::reply(CloudError::database(
                          CloudError::resourceExhausted, QStringLiteral("Too many open listener connections."))),
            false);
    m_stream.expires_never();
    m_inFlight.reset();
    auto limitSlots = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
        std::move(m_slots), std::move(socketSlot));
    auto session = std::make_shared<WebSocketSession>(m_stream.release_socket(), m_context,
        WebSocketSession::Client { m_token, m_clientKey, account, m_clientAddress }, limitSlots);
    session->start(std::move(request));
}

std::optional<ApiResponse> HttpSession::healthAnswer(const Header& header) const
{
    if (header.method() != http::verb::get
        || (m_path != cloud::wire::WirePaths::health && m_path != cloud::wire::WirePaths::readiness))
        return std::nullopt;
    // Says nothing but whether: no version, no database, no reason.
    const bool ok = m_path == cloud::wire::WirePaths::health || m_context.isReady();
    ApiResponse response;
    response.status = ok ? 200 : 503;
    response.contentType = QStringLiteral("text/plain; charset=utf-8");
    response.body = ok ? QByteArrayLiteral("ok\n") : QByteArrayLiteral("not ready\n");
    return response;
}

void HttpSession::logRequest(int status) const
{
    // The path only: query strings carry the reset and verification links' tokens. The client's
    // address is the forwarded one behind the proxy.
    qCDebug(lcServerRequests).noquote()
        << QString::fromStdString(m_clientAddress.empty() ? std::string("-") : m_clientAddress) << m_method << m_path
        << status
        << QStringLiteral("%1 ms").arg(
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count(), 0, 'f',
               1)
        << m_context.instance;
}

void HttpSession::answer(const ApiResponse& apiResponse, bool keepAliveAsked)
{
    const bool keepAlive = keepAliveAsked && !m_context.draining;
    logRequest(apiResponse.status);
    m_response = std::make_shared<http::response<http::string_body>>();
    m_response->version(11);
    m_response->result(unsigned(apiResponse.status));
    m_response->set(http::field::server, "quibly-server");
    m_response->set(http::field::content_type, apiResponse.contentType.toStdString());
    m_response->set(http::field::cache_control, "no-store");
    // The link pages carry a one-time token in their address: never in a Referer (the page's own
    // form would carry it into a proxy's access log too), never inside another site's frame.
    // "strict-origin", not "no-referrer": with the latter a browser sends "Origin: null" with
    // the page's own form, and the pages tell their own POSTs from another site's by the Origin.
    m_response->set("Referrer-Policy", "strict-origin");
    m_response->set("X-Frame-Options", "DENY");
    m_response->set("X-Content-Type-Options", "nosniff");
    if (!apiResponse.allow.isEmpty())
        m_response->set(http::field::allow, apiResponse.allow.toStdString());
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
    m_inFlight.reset();
    if (error || !keepAlive)
        return close();
    awaitRequest();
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

void HttpSession::abort()
{
    m_inFlight.reset();
    beast::error_code ignored;
    m_stream.socket().close(ignored);
}

std::string HttpSession::clientAddress(const Header& request) const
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
