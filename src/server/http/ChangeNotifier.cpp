/*
 * Registers listeners under handles and calls those a publish concerns, for document changes
 * (chosen by the index) and for session changes (chosen by account). Both publish methods copy the
 * shared pointers under the mutex and call them after releasing it, so a listener may call back
 * into the notifier without a deadlock. The price is that a listener removed during a publish can
 * still be called once afterwards. Both kinds draw their handles from one counter.
 */
#include "server/http/ChangeNotifier.h"

#include <malloc.h>

#include <algorithm>

namespace server {

int ChangeNotifier::addListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    const int handle = m_nextHandle++;
    // The shared pointer keeps the listener alive for a publish that has copied it already, even
    // when removeListener erases the entry meanwhile.
    m_listeners.emplace(handle, std::make_shared<const Listener>(std::move(listener)));
    m_peakListeners = std::max(m_peakListeners, m_listeners.size());
    return handle;
}

void ChangeNotifier::setInterests(int handle, const std::vector<ChangeInterest>& interests)
{
    std::lock_guard lock(m_mutex);
    // A connection that went already must not come back into the index.
    if (m_listeners.count(handle))
        m_index.assign(handle, interests);
}

void ChangeNotifier::removeListener(int handle)
{
    bool giveBack = false;
    {
        std::lock_guard lock(m_mutex);
        m_index.remove(handle);
        m_listeners.erase(handle);
        // Thousands of closed connections leave their memory free inside the network threads'
        // heaps, where the allocator keeps it: the process would stay at its largest size for
        // good. Given back once half of many listeners went, so a steady coming and going
        // never pays for it.
        const std::size_t open = m_listeners.size();
        // With a peak of 3000, this first holds at 1500 open, and the peak becomes 1500. Next it
        // holds at 500: at 750 half are gone, but that is fewer than 1000. The peak is never below
        // the open count, so the unsigned subtraction cannot wrap.
        if (open * 2 <= m_peakListeners && m_peakListeners - open >= 1000) {
            giveBack = true;
            m_peakListeners = open;
        }
    }
    // Outside the lock, so that publishes and new listeners need not wait for the trim.
    if (giveBack)
        malloc_trim(0);
}

void ChangeNotifier::publish(const QList<DocumentKey>& keys)
{
    if (keys.isEmpty())
        return;
    std::vector<std::shared_ptr<const Listener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        const std::vector<int> handles = m_index.interested(keys);
        listeners.reserve(handles.size());
        for (const int handle : handles) {
            const auto it = m_listeners.find(handle);
            if (it != m_listeners.end())
                listeners.push_back(it->second);
        }
    }
    for (const auto& listener : listeners)
        (*listener)(keys);
}

int ChangeNotifier::addSessionListener(const QString& account, SessionListener listener)
{
    std::lock_guard lock(m_mutex);
    const int handle = m_nextHandle++;
    m_sessionListeners.emplace(
        handle, SessionEntry { account, std::make_shared<const SessionListener>(std::move(listener)) });
    // Both maps change under the same lock: publishSessionChange uses at() and relies on each
    // handle found here having its entry in m_sessionListeners.
    m_sessionsByAccount.emplace(account, handle);
    return handle;
}

void ChangeNotifier::removeSessionListener(int handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessionListeners.find(handle);
    if (it == m_sessionListeners.end())
        return;
    // An account can have several listeners, so only the pair with this handle goes, not the whole
    // range.
    auto [first, last] = m_sessionsByAccount.equal_range(it->second.account);
    for (; first != last; ++first) {
        if (first->second == handle) {
            m_sessionsByAccount.erase(first);
            break;
        }
    }
    m_sessionListeners.erase(it);
}

void ChangeNotifier::publishSessionChange(const QString& account)
{
    std::vector<std::shared_ptr<const SessionListener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        if (account.isEmpty()) {
            listeners.reserve(m_sessionListeners.size());
            for (const auto& [handle, entry] : m_sessionListeners)
                listeners.push_back(entry.listener);
        } else {
            auto [first, last] = m_sessionsByAccount.equal_range(account);
            for (; first != last; ++first)
                listeners.push_back(m_sessionListeners.at(first->second).listener);
        }
    }
    for (const auto& listener : listeners)
        (*listener)();
}

} // namespace server
