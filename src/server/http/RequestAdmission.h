#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

// How many requests one client (an account over all its sessions, an address without one) has
// on the lanes at once. The lanes are shared by everybody and a request holds one for as long
// as it waits on the database (a row lock, a slow statement): without a bound per client, one
// account that keeps enough slow requests going holds every lane, and everybody else waits for
// a lane however little their own request costs.
//
// A request over the client's bound waits in the client's own queue, off the lanes, and starts
// when one of the client's own requests is done, in the order they came; beyond the queue's
// length it is refused. Thread-safe.
class RequestAdmission final : public std::enable_shared_from_this<RequestAdmission> {
public:
    // Holds the request's place until it is destroyed: the next request of its client starts then.
    using Ticket = std::shared_ptr<void>;
    using Start = std::function<void(Ticket ticket)>;

    RequestAdmission(int maxInFlight, int maxQueued);

    // Calls `start` now when the client is under its bound, or later, on the thread that gives
    // back one of the client's tickets; false (and `start` dropped) when the client's queue is
    // full. `start` is called with no lock held and must not throw.
    bool admit(const std::string& key, Start start);

private:
    struct Client {
        int inFlight = 0;
        std::deque<Start> waiting;
    };

    Ticket ticket(const std::string& key);
    void release(const std::string& key);

    int m_maxInFlight;
    std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::unordered_map<std::string, Client> m_clients;
};

} // namespace server
