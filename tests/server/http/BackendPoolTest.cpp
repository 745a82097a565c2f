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

TEST(BackendPoolTest, jobsQueuedBehindABlockedJobRunOnTheFreeLane)
{
    server::BackendPool pool(2, sqliteLane);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blocking;
    pool.post([released, &blocking](server::LaneServices&) {
        blocking.set_value();
        released.wait();
    });
    blocking.get_future().wait();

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
    release.set_value();
}

TEST(BackendPoolTest, deliveriesGoAheadOfTheQueuedRequests)
{
    server::BackendPool pool(1, sqliteLane);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blocking;
    pool.post([released, &blocking](server::LaneServices&) {
        blocking.set_value();
        released.wait();
    });
    blocking.get_future().wait();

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
    release.set_value();
    ASSERT_EQ(allDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string> { "delivery 1", "delivery 2", "request 1", "request 2" }));
}

} // namespace
