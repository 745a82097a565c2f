#include "server/http/SessionCache.h"

#include <QCryptographicHash>

namespace server {

SessionCache::SessionCache(Options options)
    : m_options(std::move(options))
{
}

SessionCache::SessionCache()
    : SessionCache(Options {})
{
}

std::chrono::steady_clock::time_point SessionCache::now() const
{
    return m_options.clock ? m_options.clock() : std::chrono::steady_clock::now();
}

std::string SessionCache::keyOf(const QString& token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toStdString();
}

void SessionCache::setListening(Listening listening)
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_entries.clear();
    m_order.clear();
    m_listening = std::move(listening);
}

bool SessionCache::inUse()
{
    std::lock_guard lock(m_mutex);
    return inUseLocked();
}

std::optional<SessionCache::Actor> SessionCache::find(const QString& token)
{
    const std::string key = keyOf(token);
    std::lock_guard lock(m_mutex);
    if (!inUseLocked())
        return std::nullopt;
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.expires <= now())
        return std::nullopt;
    return it->second.actor;
}

void SessionCache::remember(const QString& token, const Actor& actor, quint64 generation)
{
    const std::string key = keyOf(token);
    const auto at = now();
    std::lock_guard lock(m_mutex);
    // Checked under the lock that forgetting takes too: a forget either came before (and the
    // answer, possibly read before it, is dropped) or comes after and finds the entry.
    if (generation != m_generation || !inUseLocked())
        return;
    dropExpired(at);
    while (m_entries.size() >= m_options.maxEntries && !m_order.empty()) {
        const auto [oldest, expires] = m_order.front();
        m_order.pop_front();
        const auto it = m_entries.find(oldest);
        if (it != m_entries.end() && it->second.expires == expires)
            m_entries.erase(it);
    }
    const auto expires = at + m_options.lifetime;
    m_entries[key] = Entry { actor, expires };
    m_order.emplace_back(key, expires);
}

void SessionCache::dropExpired(std::chrono::steady_clock::time_point now)
{
    while (!m_order.empty() && m_order.front().second <= now) {
        const auto it = m_entries.find(m_order.front().first);
        if (it != m_entries.end() && it->second.expires == m_order.front().second)
            m_entries.erase(it);
        m_order.pop_front();
    }
}

void SessionCache::forgetAccount(const QString& uid)
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    // Rare (a sign-out, a new password) and the entries are few: a pass over all of them costs
    // less than an index every lookup would keep up.
    std::erase_if(m_entries, [&uid](const auto& entry) { return entry.second.actor.uid == uid; });
}

void SessionCache::forgetAll()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_entries.clear();
    m_order.clear();
}

void SessionCache::forgetToken(const QString& token)
{
    const std::string key = keyOf(token);
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_entries.erase(key);
}

} // namespace server
