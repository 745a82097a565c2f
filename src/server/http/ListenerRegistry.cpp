#include "server/http/ListenerRegistry.h"

#include <utility>
#include <vector>

namespace server {

int ListenerRegistry::add(std::function<void()> goAway)
{
    std::lock_guard lock(m_mutex);
    const int handle = m_nextHandle++;
    m_listeners.emplace(handle, std::move(goAway));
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
        for (const auto& [handle, goAway] : m_listeners)
            listeners.push_back(goAway);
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

} // namespace server
