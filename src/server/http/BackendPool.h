#pragma once

#include "server/http/LaneServices.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace server {

// A few Qt threads ("lanes"), each with its own event loop and its own LaneServices over its
// own database connection. Request work runs on a lane, never on the network threads: the
// backend is synchronous (a query blocks on the database) and the account logic is QCoro-based
// (a password hash runs on Qt's thread pool and resumes on the lane's event loop), so a lane
// gives both what they expect unchanged while the network threads keep serving sockets.
//
// The lanes share one queue: a job goes to whichever lane is free first, so one slow job
// (a long query, a lock wait) never holds up the jobs behind it while other lanes idle.
// Deliveries to listeners go before the requests waiting: their change is committed already,
// and with durability on the lanes spend most of their time in commits that wait for the disk,
// so a listener's short read would otherwise queue behind writes that came after its change.
// They cannot crowd the requests out: each listener has at most one read queued at a time.
class BackendPool final {
public:
    using Job = std::function<void(LaneServices& lane)>;
    enum class Priority { request, delivery };
    // Called once on each lane's own thread; a throw there fails the constructor.
    using Factory = std::function<std::unique_ptr<LaneServices>()>;

    BackendPool(int lanes, const Factory& factory);
    ~BackendPool();

    BackendPool(const BackendPool&) = delete;
    BackendPool& operator=(const BackendPool&) = delete;

    // Queues the job for the next free lane, behind the queued jobs of its priority and ahead
    // of those of a lower one. Thread-safe.
    void post(Job job, Priority priority = Priority::request);

private:
    struct Lane;
    void schedule(Lane* lane);
    void runNext(Lane* lane);
    void stop();

    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    std::deque<Job> m_deliveries;
    // Lanes with nothing to do; every other lane has exactly one runNext() queued or running.
    std::vector<Lane*> m_idle;
    bool m_stopping = false;
};

} // namespace server
