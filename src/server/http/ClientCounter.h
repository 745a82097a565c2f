#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

// Things a client holds open (connections per address, listener sockets or subscriptions per
// account), counted per client key with a ceiling. A slot is held by the returned handle and
// given back when the handle is destroyed. Thread-safe.
class ClientCounter final : public std::enable_shared_from_this<ClientCounter> {
public:
    explicit ClientCounter(int maxPerClient);

    // Null when the client holds the maximum already.
    std::shared_ptr<void> acquire(const std::string& key);

private:
    void release(const std::string& key);

    int m_max;
    std::mutex m_mutex;
    std::unordered_map<std::string, int> m_counts;
};

} // namespace server
