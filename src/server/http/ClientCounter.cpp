/*
 * Counts the open slots of each key under a mutex; acquire adds one, and the deleter of the handle
 * it returns takes it off again through release.
 */
#include "server/http/ClientCounter.h"

namespace server {

ClientCounter::ClientCounter(int maxPerClient)
    : m_max(maxPerClient)
{
}

std::shared_ptr<void> ClientCounter::acquire(const std::string& key)
{
    {
        std::lock_guard lock(m_mutex);
        int& count = m_counts[key];
        if (count >= m_max)
            return nullptr;
        ++count;
    }
    // Weak, so an outstanding handle does not keep the counter alive; one that outlives it just
    // frees its byte.
    std::weak_ptr<ClientCounter> self = weak_from_this();
    // A real object, so the handle tests true.
    return std::shared_ptr<void>(new char(0), [self, key](void* slot) {
        delete static_cast<char*>(slot);
        if (auto counter = self.lock())
            counter->release(key);
    });
}

void ClientCounter::release(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_counts.find(key);
    // A key with no slots left is erased, so the map holds no entry for clients that went.
    if (it != m_counts.end() && --it->second <= 0)
        m_counts.erase(it);
}

} // namespace server
