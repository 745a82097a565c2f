// The bytes of one connection: requests read one after another as HttpSession reads them (the
// header first, then the body within the limit its method has), each body then read by its
// endpoint's reader.
#include "FuzzCheck.h"
#include "RequestDecoders.h"

#include "cloud/wire/WirePaths.h"
#include "server/http/ServerLimits.h"

#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// HttpSession's header limit. The body limits are small here so that short inputs reach the
// refusal of a body over the limit.
constexpr std::size_t maxHeaderBytes = 16 * 1024;
server::ServerLimits fuzzLimits()
{
    server::ServerLimits limits;
    limits.maxBodyBytes = 600;
    limits.maxFileBytes = 900;
    return limits;
}

QString text(beast::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// Feeds `bytes` to the parser until it has the header (or the whole message), wants more than
// there is, or refuses. Returns the bytes used.
std::size_t feed(http::request_parser<http::string_body>& parser, beast::string_view bytes, bool headerOnly,
    beast::error_code& error)
{
    std::size_t used = 0;
    while (!(headerOnly ? parser.is_header_done() : parser.is_done())) {
        const std::size_t step = parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), error);
        used += step;
        if (error == http::error::need_more)
            error = {};
        if (error || step == 0)
            break;
    }
    return used;
}

// One request from the front of `bytes`; the bytes it used, or nothing when the connection
// ends here (incomplete, refused or not kept alive).
std::optional<std::size_t> readRequest(beast::string_view bytes)
{
    const server::ServerLimits limits = fuzzLimits();
    http::request_parser<http::string_body> parser;
    parser.header_limit(maxHeaderBytes);
    parser.body_limit(std::max(limits.maxBodyBytes, limits.maxFileBytes));
    beast::error_code error;
    std::size_t used = feed(parser, bytes, true, error);
    if (error || !parser.is_header_done())
        return std::nullopt;

    const bool upload = parser.get().method() == http::verb::put;
    const std::size_t limit = upload ? limits.maxFileBytes : limits.maxBodyBytes;
    const auto declared = parser.content_length();
    if (declared && *declared > limit)
        return std::nullopt; // 413
    parser.body_limit(limit);
    parser.eager(true);
    used += feed(parser, bytes.substr(used), false, error);
    if (!parser.is_done() && !error)
        parser.put_eof(error);
    if (error)
        return std::nullopt; // 413 for the body limit, else the connection closes
    fuzzCheck(parser.get().body().size() <= limit, "a body is never read past its limit");

    const http::request<http::string_body> request = parser.release();
    const QString target = text(request.target());
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    text(request[http::field::authorization]);
    text(request[http::field::content_type]);
    text(request["X-Forwarded-For"]);
    if (beast::websocket::is_upgrade(request))
        return std::nullopt;
    RequestDecoders::body(path, QByteArray(request.body().data(), qsizetype(request.body().size())));
    if (!request.keep_alive())
        return std::nullopt;
    return used;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    beast::string_view bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty()) {
        const std::optional<std::size_t> used = readRequest(bytes);
        if (!used || *used == 0)
            break;
        bytes.remove_prefix(*used);
    }
    return 0;
}
