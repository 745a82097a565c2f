#include "server/http/QuiblyServer.h"

#include "server/http/HttpSession.h"

#include <boost/asio/strand.hpp>

#include <stdexcept>

namespace server {

namespace net = boost::asio;
using net::ip::tcp;

QuiblyServer::QuiblyServer(const Options& options, const BackendPool::Factory& laneFactory)
    : m_options(options)
    , m_rateLimiter(options.limits.requestsPerSecond, options.limits.requestBurst)
    , m_sockets(std::make_shared<ClientCounter>(options.limits.maxSocketsPerClient))
    , m_handler(options.limits, options.changesThroughFeed ? nullptr : &m_notifier, &m_rateLimiter)
    , m_io(std::max(options.networkThreads, 1))
    , m_acceptor(net::make_strand(m_io))
{
    m_pool = std::make_unique<BackendPool>(options.backendLanes, laneFactory);
    m_context.reset(new ServerContext {
        options.limits, options.behindProxy, *m_pool, m_handler, m_notifier, m_rateLimiter, m_sockets });

    boost::system::error_code error;
    const auto address = net::ip::make_address(options.address.toStdString(), error);
    if (error)
        throw std::runtime_error("Invalid listen address " + options.address.toStdString());
    const tcp::endpoint endpoint(address, options.port);
    m_acceptor.open(endpoint.protocol(), error);
    if (!error)
        m_acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        m_acceptor.bind(endpoint, error);
    if (!error)
        m_acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error("Cannot listen on " + options.address.toStdString() + ":"
            + std::to_string(options.port) + ": " + error.message());
    m_port = m_acceptor.local_endpoint().port();

    accept();
    for (int i = 0; i < std::max(options.networkThreads, 1); ++i)
        m_threads.emplace_back([this] { m_io.run(); });
}

QuiblyServer::~QuiblyServer()
{
    stop();
}

void QuiblyServer::accept()
{
    m_acceptor.async_accept(net::make_strand(m_io), [this](boost::system::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || !m_acceptor.is_open())
            return;
        if (!error) {
            // Answers and snapshots are small and each is complete: send them at once instead of
            // waiting for the client's acknowledgement of the previous segment (Nagle).
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(std::move(socket), *m_context)->start();
        }
        accept();
    });
}

void QuiblyServer::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    net::post(m_acceptor.get_executor(), [this] {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
    });
    m_io.stop();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    // Jobs still queued on the lanes are dropped with the lanes; the sessions they hold go
    // with them, while the io_context they belong to still exists.
    m_pool.reset();
}

} // namespace server
