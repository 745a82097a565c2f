#pragma once

#include "cloud/local/Actor.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace server {

// The sessions one instance checked lately: token -> actor for a few seconds, so that a request
// (and a listener's read) costs no database round trip for its session. Keyed by the token's
// SHA-256: the tokens themselves are never kept.
//
// It is only as good as what it hears: every transaction that ends a session or changes what
// it may do announces the account on the change feed, and the feed's handler forgets that
// account here (forgetAccount) on every instance at once. Notices may be missed while the feed
// is down, so it is not used at all then, and everything is forgotten when it listens again
// (forgetAll). Thread-safe: the lanes look up and remember, the feed's thread forgets.
class SessionCache final {
public:
    using Actor = cloud::local::Actor;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::chrono::milliseconds lifetime { 3000 };
        std::size_t maxEntries = 20000;
        // Null: the steady clock.
        Clock clock;
    };

    explicit SessionCache(Options options);
    SessionCache();

    // Says whether the change feed listens now; only then is anything found or remembered.
    // Null: never. It must stay callable while any lane asks the cache.
    using Listening = std::function<bool()>;
    void setListening(Listening listening);
    bool inUse();

    // The actor of a live session remembered for the token; absent when unknown, expired or
    // when the cache is not in use.
    std::optional<Actor> find(const QString& token);
    // Changes whenever anything is forgotten. Read it before asking the database and hand it
    // to remember(): an answer read before a forget is not kept after it.
    quint64 generation() const { return m_generation; }
    void remember(const QString& token, const Actor& actor, quint64 generation);

    // The account's sessions changed (signed out, new password, disabled, address verified).
    void forgetAccount(const QString& uid);
    // Notices may have been missed, or many sessions changed here.
    void forgetAll();
    // The session ended here: the notice for its account follows, but this instance's next
    // request must not come before it.
    void forgetToken(const QString& token);

private:
    struct Entry {
        Actor actor;
        std::chrono::steady_clock::time_point expires;
    };

    std::chrono::steady_clock::time_point now() const;
    static std::string keyOf(const QString& token);
    void dropExpired(std::chrono::steady_clock::time_point now);

    bool inUseLocked() const { return m_listening && m_listening(); }

    const Options m_options;
    std::atomic<quint64> m_generation = 0;
    std::mutex m_mutex;
    Listening m_listening;
    std::unordered_map<std::string, Entry> m_entries;
    // Keys in the order they were remembered, which with one lifetime is the order they expire;
    // a key remembered again appears twice (the older place is skipped).
    std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> m_order;
};

} // namespace server
