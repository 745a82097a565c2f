#include "server/http/ChangeNotifier.h"

#include <vector>

namespace server {

int ChangeNotifier::addListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    const int handle = m_nextHandle++;
    m_listeners.emplace(handle, std::move(listener));
    return handle;
}

void ChangeNotifier::removeListener(int handle)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(handle);
}

void ChangeNotifier::publish(const QList<DocumentKey>& keys)
{
    if (keys.isEmpty())
        return;
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [handle, listener] : m_listeners)
            listeners.push_back(listener);
    }
    for (const Listener& listener : listeners)
        listener(keys);
}

} // namespace server
