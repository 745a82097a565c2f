/*
 * Ends a listener once for all copies of its handle, through their shared State.
 */
#include "cloud/ListenerRegistration.h"

namespace cloud {

ListenerRegistration::ListenerRegistration(std::function<void()> remover)
    : m_state(std::make_shared<State>(State { std::move(remover), true }))
{
}

void ListenerRegistration::remove()
{
    if (!m_state || !m_state->active)
        return;
    // Cleared before the remover runs, so a nested remove() returns at once.
    m_state->active = false;
    auto remover = std::move(m_state->remover);
    if (remover)
        remover();
}

bool ListenerRegistration::isActive() const
{
    return m_state && m_state->active;
}

} // namespace cloud
