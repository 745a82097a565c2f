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
    }
}

BackendPool::~BackendPool()
{
    stop();
}

void BackendPool::stop()
{
    for (const auto& lane : m_lanes) {
        Lane* raw = lane.get();
        // Queued after every job posted so far; deleting the context drops anything later.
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
}

void BackendPool::post(Job job)
{
    Lane* lane = m_lanes[m_next.fetch_add(1, std::memory_order_relaxed) % m_lanes.size()].get();
    QMetaObject::invokeMethod(
        lane->context, [lane, job = std::move(job)] { job(*lane->services); }, Qt::QueuedConnection);
}

} // namespace server
