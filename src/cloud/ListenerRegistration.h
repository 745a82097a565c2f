#pragma once

#include <functional>
#include <memory>

namespace cloud {

// The handle of a registered listener (auth state, document, query). Copies share one
// registration. remove() is idempotent; no callback is delivered after it returns. Dropping
// the handle does not remove the listener.
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remover);

    void remove();
    bool isActive() const;

private:
    struct State {
        std::function<void()> remover;
        bool active = true;
    };
    std::shared_ptr<State> m_state;
};

} // namespace cloud
