#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

// A token bucket per client key (session token or address): `rate` requests a second on
// average, up to `burst` at once. Thread-safe. Keys whose bucket has been full for a while are
// forgotten, so a stream of one-off addresses cannot grow the table without bound.
class RateLimiter final {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double rate, double burst);

    // Takes one token; false when the bucket is empty.
    bool allow(const std::string& key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    void prune(Clock::time_point now);

    double m_rate;
    double m_burst;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
    Clock::time_point m_lastPrune;
};

} // namespace server
