/*
 * Bounds how many requests each client has running and queues the rest. admit() either starts a
 * request with a ticket, queues it or refuses it; destroying the ticket calls release(), which
 * hands the place to the client's oldest waiting request or gives it up. The per-client table is
 * touched only under the mutex.
 */
#include "server/http/RequestAdmission.h"

#include <algorithm>

namespace server {

RequestAdmission::RequestAdmission(int maxInFlight, int maxQueued)
    : m_maxInFlight(std::max(maxInFlight, 1))
    , m_maxQueued(std::size_t(std::max(maxQueued, 0)))
{
}

bool RequestAdmission::admit(const std::string& key, Start start)
{
    {
        std::lock_guard lock(m_mutex);
        Client& client = m_clients[key];
        if (client.inFlight >= m_maxInFlight) {
            if (client.waiting.size() >= m_maxQueued)
                return false;
            client.waiting.push_back(std::move(start));
            return true;
        }
        ++client.inFlight;
    }
    // Called after the lock is gone: `start` may drop its ticket at once, and release() locks the
    // same mutex.
    start(ticket(key));
    return true;
}

RequestAdmission::Ticket RequestAdmission::ticket(const std::string& key)
{
    // Weak, so a ticket neither keeps this object alive nor touches it once it is gone.
    std::weak_ptr<RequestAdmission> self = weak_from_this();
    // A real object, so the ticket tests true.
    return Ticket(new char(0), [self, key](void* place) {
        delete static_cast<char*>(place);
        if (auto admission = self.lock())
            admission->release(key);
    });
}

void RequestAdmission::release(const std::string& key)
{
    Start next;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_clients.find(key);
        if (found == m_clients.end())
            return;
        Client& client = found->second;
        if (client.waiting.empty()) {
            // Erasing idle clients keeps the table to those with running requests.
            if (--client.inFlight <= 0)
                m_clients.erase(found);
            return;
        }
        // The place passes to the client's next request: its count stays as it is.
        next = std::move(client.waiting.front());
        client.waiting.pop_front();
    }
    next(ticket(key));
}

} // namespace server
