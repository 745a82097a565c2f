#include "server/http/ListenerRegistry.h"

#include <utility>
#include <vector>

namespace server {

int ListenerRegistry::add(std::function<void()> goAway)
{
    int handle = 0;
    bool draining = false;
    {
        std::lock_guard lock(m_mutex);
        handle = m_nextHandle++;
        m_listeners.emplace(handle, goAway);
        draining = m_draining;
        if (draining)
            ++m_told;
    }
    // The client may have seen the handshake's answer before the drain began: it must hear
    // 1001 too, or the drain waits for it until its time runs out.
    if (draining)
        goAway();
    return handle;
}

void ListenerRegistry::remove(int handle)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(handle);
}

int ListenerRegistry::goAwayAll()
{
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(m_mutex);
        m_draining = true;
        for (const auto& [handle, goAway] : m_listeners)
            listeners.push_back(goAway);
        m_told += int(listeners.size());
    }
    // Outside the lock: a listener that closes at once removes itself.
    for (const std::function<void()>& goAway : listeners)
        goAway();
    return int(listeners.size());
}

int ListenerRegistry::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_listeners.size());
}

int ListenerRegistry::told() const
{
    std::lock_guard lock(m_mutex);
    return m_told;
}

} // namespace server
