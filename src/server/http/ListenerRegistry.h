#pragma once

#include <functional>
#include <map>
#include <mutex>

namespace server {

// The open listener connections of one instance, so that a draining instance can tell each to
// go away (WebSocket close 1001): their clients reconnect at once, to another instance, instead
// of noticing a dead connection later. Thread-safe.
class ListenerRegistry final {
public:
    // `goAway` runs on the thread that calls goAwayAll() and must only schedule the close. Once
    // the instance drains, a listener added (its handshake finished after the drain began) is
    // told at once, on the calling thread.
    int add(std::function<void()> goAway);
    void remove(int handle);
    // Tells every open listener to go away, and every one added from now on; returns how many
    // were told now.
    int goAwayAll();
    int count() const;
    // How many were told to go away, by goAwayAll() and since.
    int told() const;

private:
    mutable std::mutex m_mutex;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextHandle = 1;
    bool m_draining = false;
    int m_told = 0;
};

} // namespace server
