#include "server/http/QuiblyServer.h"

#include <QSysInfo>

#include "server/http/HttpSession.h"
#include "server/http/NetLogging.h"
#include "server/http/OpenFileLimit.h"

#include <boost/asio/strand.hpp>

#include <stdexcept>
#include <utility>

namespace server {

namespace net = boost::asio;
using net::ip::tcp;

namespace {

// Out of descriptors, accepting fails again at once for as long as the connection waits in the
// backlog: wait before the next try instead of spinning, longer while it keeps failing.
constexpr std::chrono::milliseconds firstAcceptDelay { 50 };
constexpr std::chrono::milliseconds longestAcceptDelay { 1000 };

// A flood of refused or failing connections is one line in the log, not one line each.
constexpr std::chrono::minutes quietLogPeriod { 1 };

bool dueToLog(std::chrono::steady_clock::time_point& last)
{
    const auto now = std::chrono::steady_clock::now();
    if (last != std::chrono::steady_clock::time_point {} && now - last < quietLogPeriod)
        return false;
    last = now;
    return true;
}

// Descriptors kept for what is not a client's connection: the lanes' database connections, the
// change feed and the mail worker's, log and store files.
int reservedDescriptors(int backendLanes)
{
    return 64 + 2 * backendLanes;
}

} // namespace

QuiblyServer::QuiblyServer(const Options& options, const BackendPool::Factory& laneFactory)
    : m_options(options)
    , m_rateLimiter(options.limits.requestsPerSecond, options.limits.requestBurst)
    , m_sockets(std::make_shared<ClientCounter>(options.limits.maxSocketsPerClient))
    , m_subscriptions(std::make_shared<ClientCounter>(options.limits.maxSubscriptionsPerAccount))
    , m_connections(std::make_shared<ClientCounter>(
          connectionLimit(options.limits.maxConnections, reservedDescriptors(options.backendLanes))))
    , m_connectionsPerAddress(std::make_shared<ClientCounter>(options.limits.maxConnectionsPerAddress))
    , m_handler(options.limits, options.changesThroughFeed ? nullptr : &m_notifier, &m_rateLimiter, options.publicUrl)
    , m_io(std::max(options.networkThreads, 1))
    , m_work(m_io.get_executor())
    , m_acceptor(net::make_strand(m_io))
    , m_acceptRetry(m_acceptor.get_executor())
    , m_sessionSweep(m_acceptor.get_executor())
    , m_acceptDelay(firstAcceptDelay)
{
    m_pool = std::make_unique<BackendPool>(options.backendLanes, laneFactory);
    m_context.reset(new ServerContext { options.limits, options.behindProxy, *m_pool, m_handler, m_notifier,
        m_rateLimiter, m_sockets, m_subscriptions, {} });
    const int inFlight = options.limits.maxRequestsInFlightPerAccount > 0 ? options.limits.maxRequestsInFlightPerAccount
                                                                          : std::max(1, options.backendLanes / 4);
    m_context->admission = std::make_shared<RequestAdmission>(inFlight, options.limits.requestQueuePerAccount);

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
    m_context->instance = QSysInfo::machineHostName() + QLatin1Char(':') + QString::number(m_port);
    m_context->needsFeed = options.changesThroughFeed;

    accept();
    sweepSessions();
    for (int i = 0; i < std::max(options.networkThreads, 1); ++i)
        m_threads.emplace_back([this] { m_io.run(); });
}

void QuiblyServer::setChangeFeed(const PgChangeFeed* feed)
{
    m_context->feed = feed;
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
        if (error)
            return onAcceptFailed(error);
        m_acceptDelay = firstAcceptDelay;
        // Refused: the socket closes when it goes out of scope.
        if (std::shared_ptr<void> limitSlots = admit(socket)) {
            // Answers and snapshots are small and each is complete: send them at once instead of
            // waiting for the client's acknowledgement of the previous segment (Nagle).
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(std::move(socket), *m_context, std::move(limitSlots))->start();
        }
        accept();
    });
}

void QuiblyServer::sweepSessions()
{
    // Twice a second: a listener closes within a second of its session's end. Each sweep is one
    // indexed statement that finds nothing nearly always.
    m_sessionSweep.expires_after(std::chrono::milliseconds(500));
    m_sessionSweep.async_wait([this](boost::system::error_code error) {
        if (error)
            return;
        // One at a time: on busy lanes sweeps wait rather than pile up.
        if (!m_sweeping.exchange(true)) {
            m_pool->post([this](LaneServices& lane) {
                try {
                    lane.endExpiredSessions();
                } catch (const std::exception&) {
                    // The database is away: the next sweep tries again.
                }
                m_sweeping = false;
            });
        }
        sweepSessions();
    });
}

void QuiblyServer::onAcceptFailed(const boost::system::error_code& error)
{
    ++m_acceptFailures;
    if (dueToLog(m_acceptFailureLogged))
        qCWarning(lcServerNet) << "Accepting connections fails, trying again with a pause:" << error.message().c_str();
    m_acceptRetry.expires_after(m_acceptDelay);
    m_acceptDelay = std::min(2 * m_acceptDelay, longestAcceptDelay);
    m_acceptRetry.async_wait([this](boost::system::error_code waitError) {
        if (!waitError && m_acceptor.is_open())
            accept();
    });
}

std::shared_ptr<void> QuiblyServer::admit(const tcp::socket& socket)
{
    std::shared_ptr<void> slot = m_connections->acquire({});
    std::shared_ptr<void> addressSlot;
    if (slot && !m_options.behindProxy) {
        boost::system::error_code error;
        const tcp::endpoint peer = socket.remote_endpoint(error);
        if (error)
            return nullptr; // gone already
        addressSlot = m_connectionsPerAddress->acquire(peer.address().to_string());
    }
    if (!slot || (!m_options.behindProxy && !addressSlot)) {
        if (dueToLog(m_refusalLogged))
            qCWarning(lcServerNet) << "Refusing connections: the limit of open connections (in all or from one "
                                      "address) is reached.";
        return nullptr;
    }
    return std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
        std::move(slot), std::move(addressSlot));
}

void QuiblyServer::closeAcceptor()
{
    net::post(m_acceptor.get_executor(), [this] {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_acceptRetry.cancel();
        m_sessionSweep.cancel();
    });
}

QuiblyServer::DrainStart QuiblyServer::beginDrain()
{
    DrainStart start;
    if (m_stopped || m_context->draining.exchange(true))
        return start;
    closeAcceptor();
    start.requestsInFlight = m_context->requestsInFlight;
    m_context->listeners.goAwayAll();
    return start;
}

bool QuiblyServer::drained() const
{
    return m_context->requestsInFlight == 0 && m_context->listeners.count() == 0;
}

int QuiblyServer::listenersToldToGoAway() const
{
    return m_context->listeners.told();
}

int QuiblyServer::requestsInFlight() const
{
    return m_context->requestsInFlight;
}

void QuiblyServer::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    closeAcceptor();
    m_work.reset();
    m_io.stop();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    // Requests waiting their turn go now, while their io_context exists; a lane that finishes a
    // request after this starts nothing more.
    m_context->admission.reset();
    // Jobs still queued on the lanes are dropped with the lanes; the sessions they hold go
    // with them, while the io_context they belong to still exists.
    m_pool.reset();
}

} // namespace server
