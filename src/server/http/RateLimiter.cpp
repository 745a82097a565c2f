/*
 * Meters requests per client with token buckets kept in memory. A caller gets a key from
 * clientKey(), which prefers the account that rememberSession() noted for the token, and passes it
 * to allow(), which takes one token from that key's bucket. One mutex guards both tables, and
 * prune() relies on its callers already holding it.
 */
#include "server/http/RateLimiter.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace server {

// A bucket capped below one token could never pay for a request, so the burst is at least 1.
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
    // A new bucket starts full; a known one is credited for the time since its last use. At rate
    // 20 and burst 100, an empty bucket holds 40 tokens after 2 s and stops at 100 after 5 s.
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

std::string RateLimiter::clientKey(const QString& token, const std::string& address, Clock::time_point now)
{
    if (!token.isEmpty()) {
        std::string key = token.toStdString();
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(key);
        // The age is checked here too, because prune() runs at most every 30 seconds and may have
        // left an expired entry.
        if (found != m_sessions.end() && now - found->second.seen < sessionMemory)
            return "u:" + found->second.account;
    }
    return "a:" + client(address);
}

std::string RateLimiter::client(const std::string& address)
{
    boost::system::error_code error;
    const boost::asio::ip::address parsed = boost::asio::ip::make_address(address, error);
    if (error || !parsed.is_v6())
        return address;
    const boost::asio::ip::address_v6 v6 = parsed.to_v6();
    // An IPv4 client reaching an IPv6 socket gets the same key as over plain IPv4.
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    boost::asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

void RateLimiter::rememberSession(const QString& token, const QString& account, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    prune(now);
    m_sessions.insert_or_assign(token.toStdString(), Session { account.toStdString(), now });
}

void RateLimiter::prune(Clock::time_point now)
{
    if (now - m_lastPrune < std::chrono::seconds(30))
        return;
    m_lastPrune = now;
    // A bucket untouched for this long has refilled: forgetting it changes nothing.
    const auto refill = std::chrono::duration<double>(m_rate > 0 ? m_burst / m_rate : 3600.0);
    std::erase_if(m_buckets, [&](const auto& entry) { return now - entry.second.updated > refill; });
    std::erase_if(m_sessions, [&](const auto& entry) { return now - entry.second.seen >= sessionMemory; });
}

} // namespace server
