#include "server/http/ChangeNotifier.h"

#include <vector>

namespace server {

int ChangeNotifier::addListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    const int handle = m_nextHandle++;
    m_listeners.emplace(handle, std::make_shared<const Listener>(std::move(listener)));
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
    std::vector<std::shared_ptr<const Listener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners.reserve(m_listeners.size());
        for (const auto& [handle, listener] : m_listeners)
            listeners.push_back(listener);
    }
    for (const auto& listener : listeners)
        (*listener)(keys);
}

int ChangeNotifier::addSessionListener(SessionListener listener)
{
    std::lock_guard lock(m_mutex);
    const int handle = m_nextHandle++;
    m_sessionListeners.emplace(handle, std::make_shared<const SessionListener>(std::move(listener)));
    return handle;
}

void ChangeNotifier::removeSessionListener(int handle)
{
    std::lock_guard lock(m_mutex);
    m_sessionListeners.erase(handle);
}

void ChangeNotifier::publishSessionChange(const QString& account)
{
    std::vector<std::shared_ptr<const SessionListener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners.reserve(m_sessionListeners.size());
        for (const auto& [handle, listener] : m_sessionListeners)
            listeners.push_back(listener);
    }
    for (const auto& listener : listeners)
        (*listener)(account);
}

} // namespace server
