#pragma once

#include <QString>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

// A token bucket per client key (an account or an address): `rate` requests a second on
// average, up to `burst` at once. Thread-safe. Keys whose bucket has been full for a while are
// forgotten, so a stream of one-off addresses cannot grow the table without bound.
//
// A token is charged to its account only once a request has shown it to be a live session
// (rememberSession): until then its requests are charged to the client's address, so a client
// cannot win fresh buckets by making tokens up. Every session of an account shares the
// account's bucket: more sign-ins buy no more requests.
class RateLimiter final {
public:
    using Clock = std::chrono::steady_clock;

    // How long a token stays known as a live session after a request last showed it to be one.
    static constexpr std::chrono::minutes sessionMemory { 10 };

    RateLimiter(double rate, double burst);

    // Takes one token; false when the bucket is empty.
    bool allow(const std::string& key, Clock::time_point now = Clock::now());

    // The key a request is charged to: "u:" and the account when the token is a known live
    // session, "a:" and the client() of the address otherwise.
    std::string clientKey(const QString& token, const std::string& address, Clock::time_point now = Clock::now());
    // Who an address stands for: an IPv4 address itself, an IPv6 address's /64 network (one
    // machine commonly holds a whole /64, and could take a fresh address for every request).
    static std::string client(const std::string& address);
    void rememberSession(const QString& token, const QString& account, Clock::time_point now = Clock::now());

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
    struct Session {
        std::string account;
        Clock::time_point seen;
    };
    // Live session tokens: their account, and when a request last showed them to be live.
    std::unordered_map<std::string, Session> m_sessions;
    Clock::time_point m_lastPrune;
};

} // namespace server
