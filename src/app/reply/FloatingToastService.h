#pragma once

#include <QString>

#include <memory>

class Notifier;

// The reply pipeline's way of telling the user something: one desktop notification per
// message, titled with the product name, posted at once; nothing waits for it.
// On Linux: desktop notifications over D-Bus, not a floating window (README, Glossary).
class FloatingToastService final {
public:
    // `notifier` must outlive the service.
    explicit FloatingToastService(Notifier& notifier);

    // Created on first use, over the desktop's notification server.
    static FloatingToastService& shared();
    // Tests put one over a fake or a private server in place; nullptr makes the next
    // shared() create the desktop one again.
    static void installShared(std::unique_ptr<FloatingToastService> service);

    void show(const QString& message);

private:
    Notifier& m_notifier;
};
