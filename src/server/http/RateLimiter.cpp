#include "server/http/RateLimiter.h"

#include <algorithm>

namespace server {

RateLimiter::RateLimiter(double rate, double burst)
    : m_rate(rate)
    , m_burst(std::max(burst, 1.0))
{
}

bool RateLimiter::allow(const std::string& key, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    prune(now);
    auto [it, inserted] = m_buckets.try_emplace(key, Bucket { m_burst, now });
    Bucket& bucket = it->second;
    if (!inserted) {
        const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        bucket.tokens = std::min(m_burst, bucket.tokens + std::max(elapsed, 0.0) * m_rate);
        bucket.updated = now;
    }
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void RateLimiter::prune(Clock::time_point now)
{
    if (now - m_lastPrune < std::chrono::seconds(30))
        return;
    m_lastPrune = now;
    // A bucket untouched for this long has refilled: forgetting it changes nothing.
    const auto refill = std::chrono::duration<double>(m_rate > 0 ? m_burst / m_rate : 3600.0);
    std::erase_if(m_buckets, [&](const auto& entry) { return now - entry.second.updated > refill; });
}

} // namespace server
