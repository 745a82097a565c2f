#pragma once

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
// A WebSocket upgrade to /v1/listen moves the connection to a WebSocketSession.
class HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context);

    void start();

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    void readHeader();
    void onHeader(boost::beast::error_code error);
    void onRequest(boost::beast::error_code error);
    void upgrade(Request request, QString token, std::string key);
    void answer(const ApiResponse& response, bool keepAlive);
    void onWritten(bool keepAlive, boost::beast::error_code error);
    void close();
    void drain();

    std::string clientAddress(const Request& request) const;

    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> m_response;
    ServerContext& m_context;
};

} // namespace server
