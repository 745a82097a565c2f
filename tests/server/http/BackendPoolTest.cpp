// The backend threads share their work: a job that blocks (a long query, a lock wait) holds up
// only its own thread, never the jobs queued after it while another thread is free; and a
// listener's delivery does not wait behind the requests queued before it.
#include "server/http/BackendPool.h"
#include "cloud/local/SqliteStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

std::unique_ptr<server::LaneServices> sqliteLane()
{
    auto store = std::make_shared<cloud::local::SqliteStore>(QStringLiteral(":memory:"));
    return std::make_unique<server::LaneServices>(
        server::StoreSet { store.get(), store.get(), nullptr, nullptr, {}, store }, server::LaneServices::Options {});
}

// Takes one lane of the pool with a job that waits until release() (or the end of the scope).
class BlockedLane {
public:
    explicit BlockedLane(server::BackendPool& pool)
    {
        std::promise<void> blocking;
        pool.post([released = m_release.get_future().share(), &blocking](server::LaneServices&) {
            blocking.set_value();
            released.wait();
        });
        blocking.get_future().wait();
    }
    ~BlockedLane() { release(); }

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
};

TEST(BackendPoolTest, jobsQueuedBehindABlockedJobRunOnTheFreeLane)
{
    server::BackendPool pool(2, sqliteLane);
    BlockedLane blocked(pool);

    std::atomic<int> done { 0 };
    std::promise<void> allDone;
    constexpr int jobs = 6;
    for (int i = 0; i < jobs; ++i) {
        pool.post([&](server::LaneServices&) {
            if (++done == jobs)
                allDone.set_value();
        });
    }
    // Every one of them on the other lane, while the first still blocks its own.
    EXPECT_EQ(allDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    blocked.release();
}

TEST(BackendPoolTest, deliveriesGoAheadOfTheQueuedRequests)
{
    server::BackendPool pool(1, sqliteLane);
    BlockedLane blocked(pool);

    // Only the lane's thread appends, once the blocking job let it go.
    std::vector<std::string> order;
    std::promise<void> allDone;
    const auto job = [&order, &allDone](std::string name) {
        return [&order, &allDone, name](server::LaneServices&) {
            order.push_back(name);
            if (order.size() == 4)
                allDone.set_value();
        };
    };
    pool.post(job("request 1"));
    pool.post(job("delivery 1"), server::BackendPool::Priority::delivery);
    pool.post(job("request 2"));
    pool.post(job("delivery 2"), server::BackendPool::Priority::delivery);
    blocked.release();
    ASSERT_EQ(allDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string> { "delivery 1", "delivery 2", "request 1", "request 2" }));
}

} // namespace
