#include "server/http/BackendPool.h"

#include <QThread>

#include <exception>

namespace server {

struct BackendPool::Lane {
    QThread thread;
    QObject* context = nullptr; // lives on `thread`; deleted there
    std::unique_ptr<LaneServices> services;
};

BackendPool::BackendPool(int lanes, const Factory& factory)
{
    for (int i = 0; i < std::max(lanes, 1); ++i) {
        auto lane = std::make_unique<Lane>();
        lane->thread.setObjectName(QStringLiteral("backend-%1").arg(i));
        lane->context = new QObject;
        lane->context->moveToThread(&lane->thread);
        lane->thread.start();
        Lane* raw = lane.get();
        m_lanes.push_back(std::move(lane));
        std::exception_ptr failure;
        // Start-up only: the caller waits for the lane's database connection once.
        QMetaObject::invokeMethod(
            raw->context,
            [raw, &factory, &failure] {
                try {
                    raw->services = factory();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) {
            stop();
            std::rethrow_exception(failure);
        }
        std::lock_guard lock(m_mutex);
        m_idle.push_back(raw);
    }
}

BackendPool::~BackendPool()
{
    stop();
}

void BackendPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    for (const auto& lane : m_lanes) {
        Lane* raw = lane.get();
        // Waits for the lane's current job; deleting the context drops its queued turns.
        QMetaObject::invokeMethod(
            raw->context,
            [raw] {
                raw->services.reset();
                delete raw->context;
                raw->context = nullptr;
            },
            Qt::BlockingQueuedConnection);
        raw->thread.quit();
        raw->thread.wait();
    }
    m_lanes.clear();
    // Jobs nobody took are dropped here, on the stopping thread.
    std::deque<Job> dropped;
    std::deque<Job> droppedDeliveries;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_jobs);
    droppedDeliveries.swap(m_deliveries);
    m_idle.clear();
}

void BackendPool::post(Job job, Priority priority)
{
    Lane* wake = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        (priority == Priority::delivery ? m_deliveries : m_jobs).push_back(std::move(job));
        if (!m_idle.empty()) {
            wake = m_idle.back();
            m_idle.pop_back();
        }
    }
    // A busy lane takes the job when it is done with its own.
    if (wake)
        schedule(wake);
}

void BackendPool::schedule(Lane* lane)
{
    QMetaObject::invokeMethod(
        lane->context, [this, lane] { runNext(lane); }, Qt::QueuedConnection);
}

void BackendPool::runNext(Lane* lane)
{
    Job job;
    {
        std::lock_guard lock(m_mutex);
        std::deque<Job>& queue = m_deliveries.empty() ? m_jobs : m_deliveries;
        if (queue.empty() || m_stopping) {
            m_idle.push_back(lane);
            return;
        }
        job = std::move(queue.front());
        queue.pop_front();
    }
    job(*lane->services);
    // One job per turn of the lane's event loop: coroutines resumed on this lane (a sign-in
    // after its password hash) run between jobs instead of after the whole queue.
    schedule(lane);
}

} // namespace server
