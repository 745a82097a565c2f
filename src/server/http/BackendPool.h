#pragma once

#include "server/http/LaneServices.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace server {

// A few Qt threads ("lanes"), each with its own event loop and its own LaneServices over its
// own database connection. Request work runs on a lane, never on the network threads: the
// backend is synchronous (a query blocks on the database) and the account logic is QCoro-based
// (a password hash runs on Qt's thread pool and resumes on the lane's event loop), so a lane
// gives both what they expect unchanged while the network threads keep serving sockets.
class BackendPool final {
public:
    using Job = std::function<void(LaneServices& lane)>;
    // Called once on each lane's own thread; a throw there fails the constructor.
    using Factory = std::function<std::unique_ptr<LaneServices>()>;

    BackendPool(int lanes, const Factory& factory);
    ~BackendPool();

    BackendPool(const BackendPool&) = delete;
    BackendPool& operator=(const BackendPool&) = delete;

    // Queues the job on the next lane, round robin. Thread-safe.
    void post(Job job);

private:
    struct Lane;
    void stop();

    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::atomic<unsigned> m_next{0};
};

} // namespace server
