#pragma once

#include <chrono>

#include "server/http/ApiTypes.h"
#include "server/http/ServerContext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>

namespace server {

// One HTTP connection: reads requests within the limits, hands each to a backend lane and
// writes the answer; keep-alive until the client closes or stays quiet for the idle timeout.
// A request's header and body each have a deadline, and the client's request rate is checked
// once the header is in, before any of the body is read. A WebSocket upgrade to /v1/listen
// moves the connection to a WebSocketSession.
class HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
    // `limitSlots`: the connection's places under the server's connection limits, held as long as
    // the connection (or the WebSocket it becomes) is open.
    HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context, std::shared_ptr<void> limitSlots);

    void start();

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Header = boost::beast::http::request_header<>;

    void awaitRequest();
    void readHeader();
    void onHeader(boost::beast::error_code error);
    void onRequest(boost::beast::error_code error);
    void upgrade(Request request);
    void openListener(Request request, const std::optional<QString>& uid);
    // The health answers of GET /healthz and /readyz; none for any other request.
    std::optional<ApiResponse> healthAnswer(const Header& header) const;
    // Closes the connection after the answer while the instance drains, whatever was asked.
    void answer(const ApiResponse& response, bool keepAliveAsked);
    void logRequest(int status) const;
    void onWritten(bool keepAlive, boost::beast::error_code error);
    void close();
    void drain();
    // Ends the connection at once: nothing the client sends is waited for.
    void abort();

    std::string clientAddress(const Header& request) const;

    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> m_response;
    ServerContext& m_context;
    std::shared_ptr<void> m_slots;
    // The current request's bearer token and the key of its client's limits.
    QString m_token;
    std::string m_clientAddress;
    std::string m_clientKey;
    // For the request log: the current request's method, path and start.
    QString m_method;
    QString m_path;
    std::chrono::steady_clock::time_point m_started;
    // Held from a request's header (a new connection's accept) to its answer's last byte
    // (ServerContext::requestsInFlight).
    std::shared_ptr<void> m_inFlight;
};

} // namespace server
