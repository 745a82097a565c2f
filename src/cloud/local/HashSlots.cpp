/*
 * Admits work by a count of places: tryStart takes one under the mutex, and the worker gives it
 * back after the work.
 */
#include "cloud/local/HashSlots.h"

#include <algorithm>

namespace cloud::local {

// With count 2 and queue 3 the capacity is 5; a count below 1 becomes 1.
HashSlots::HashSlots(int count, int queue)
    : m_capacity(std::max(count, 1) + std::max(queue, 0))
{
    m_pool.setMaxThreadCount(std::max(count, 1));
}

HashSlots::~HashSlots()
{
    // Queued work uses this object, so it must finish first.
    m_pool.waitForDone();
}

void HashSlots::setBeforeWork(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeWork = std::move(hook);
}

bool HashSlots::tryStart(std::function<void()> work)
{
    std::function<void()> before;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending >= m_capacity)
            return false;
        ++m_pending;
        before = m_beforeWork;
    }
    m_started.fetch_add(1);
    m_pool.start([this, before = std::move(before), work = std::move(work)] {
        if (before)
            before();
        work();
        std::lock_guard lock(m_mutex);
        --m_pending;
    });
    return true;
}

} // namespace cloud::local
