#pragma once

#include "server/http/ApiHandler.h"
#include "server/http/BackendPool.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/ClientCounter.h"
#include "server/http/RateLimiter.h"
#include "server/http/ServerContext.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace server {

// One server instance: the listening socket and the network threads (Asio), the backend lanes
// (Qt threads over the stores) and the change notifier that drives the listeners.
class QuiblyServer final {
public:
    struct Options {
        QString address = QStringLiteral("127.0.0.1");
        quint16 port = 0; // 0: any free port (see port())
        int networkThreads = 2;
        int backendLanes = 4;
        bool behindProxy = false;
        // The database's change feed reports every commit, this instance's too: publishing
        // them here as well would read each changed listener twice.
        bool changesThroughFeed = false;
        ServerLimits limits;
        // Where people open the link pages (--public-url); their forms are taken from there only.
        QString publicUrl;
    };

    // Starts listening; throws std::runtime_error when the address cannot be bound, and what
    // the lane factory throws when the stores cannot be opened.
    QuiblyServer(const Options& options, const BackendPool::Factory& laneFactory);
    ~QuiblyServer();

    QuiblyServer(const QuiblyServer&) = delete;
    QuiblyServer& operator=(const QuiblyServer&) = delete;

    quint16 port() const { return m_port; }
    // The feed whose connection says whether this instance is ready (GET /readyz); null while
    // there is none.
    void setChangeFeed(const PgChangeFeed* feed);
    // Where changes committed elsewhere (other instances) are to be published.
    ChangeNotifier& notifier() { return m_notifier; }

    // What beginDrain() found, for the log.
    struct DrainStart {
        int requestsInFlight = 0;
    };

    // The graceful end begins: stops accepting, answers /readyz and new listeners with 503, and
    // closes every listener with 1001 (going away) so its client reconnects to another instance
    // at once; each request in flight is answered and its connection closed. The caller waits
    // (with its event loop running: the lanes may need it) until drained() or its bound, then
    // calls stop().
    DrainStart beginDrain();
    // No request in flight and no listener open any more.
    bool drained() const;
    int requestsInFlight() const;
    // Listeners told to go away since the drain began (also those whose handshake ended after).
    int listenersToldToGoAway() const;
    // Stops accepting and ends every connection; also done by the destructor.
    void stop();

    // How often accepting a connection has failed (out of descriptors, most likely).
    int acceptFailures() const { return m_acceptFailures; }

private:
    void accept();
    void closeAcceptor();
    void onAcceptFailed(const boost::system::error_code& error);
    // The slots the connection takes; null when the instance or the client's address holds its
    // limit.
    std::shared_ptr<void> admit(const boost::asio::ip::tcp::socket& socket);
    // Ends expired sessions now and then (on the developer store also those of accounts disabled
    // from another process), so that their listeners hear of it as of any other end of a session.
    void sweepSessions();

    Options m_options;
    ChangeNotifier m_notifier;
    RateLimiter m_rateLimiter;
    std::shared_ptr<ClientCounter> m_sockets;
    std::shared_ptr<ClientCounter> m_subscriptions;
    std::shared_ptr<ClientCounter> m_connections;
    std::shared_ptr<ClientCounter> m_connectionsPerAddress;
    ApiHandler m_handler;
    // Emptied by stop(), while the io_context its queued jobs' sessions belong to still exists.
    std::unique_ptr<BackendPool> m_pool;
    std::unique_ptr<ServerContext> m_context;
    // After what the sessions use: destroying it destroys the sessions its handlers still hold.
    boost::asio::io_context m_io;
    // A draining instance accepts nothing, and a request on a lane is no work of the io_context:
    // without this the network threads would end before its answer is written.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    boost::asio::ip::tcp::acceptor m_acceptor;
    // On the acceptor's strand, as the state below.
    boost::asio::steady_timer m_acceptRetry;
    boost::asio::steady_timer m_sessionSweep;
    std::atomic<bool> m_sweeping = false;
    std::chrono::milliseconds m_acceptDelay;
    std::chrono::steady_clock::time_point m_acceptFailureLogged;
    std::chrono::steady_clock::time_point m_refusalLogged;
    std::atomic<int> m_acceptFailures = 0;
    quint16 m_port = 0;
    std::vector<std::thread> m_threads;
    bool m_stopped = false;
};

} // namespace server
