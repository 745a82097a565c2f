/*
 * Posts reply messages through a Notifier and hands out one process-wide service that can be
 * replaced. The desktop notifier sits in a static of its own, so the reference a service holds
 * stays valid however often installShared() swaps the service above it.
 */
#include "app/reply/FloatingToastService.h"

#include "platform/desktop/NotifierDBus.h"

namespace {

std::unique_ptr<Notifier>& desktopNotifier()
{
    static std::unique_ptr<Notifier> notifier;
    return notifier;
}

std::unique_ptr<FloatingToastService>& sharedInstance()
{
    static std::unique_ptr<FloatingToastService> instance;
    return instance;
}

} // namespace

FloatingToastService::FloatingToastService(Notifier& notifier)
    : m_notifier(notifier)
{
}

FloatingToastService& FloatingToastService::shared()
{
    auto& instance = sharedInstance();
    if (!instance) {
        auto& notifier = desktopNotifier();
        if (!notifier)
            notifier = std::make_unique<NotifierDBus>();
        instance = std::make_unique<FloatingToastService>(*notifier);
    }
    return *instance;
}

void FloatingToastService::installShared(std::unique_ptr<FloatingToastService> service)
{
    // Destroys the former service: a reference kept from shared() must not be used afterwards.
    sharedInstance() = std::move(service);
}

void FloatingToastService::show(const QString& message)
{
    m_notifier.notify(message);
}
