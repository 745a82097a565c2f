#include "app/trigger/DoubleTapService.h"

#include "platform/ModifierMonitor.h"

#include <QPointer>
#include <QTimer>

namespace {

class SystemClock final : public DoubleTapService::Clock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override
    {
        // The context makes Qt drop the call when the service is gone by then.
        QTimer::singleShot(delay, context, std::move(fn));
    }
};

bool anyWatchedFlag(std::uint32_t flags)
{
    for (std::uint32_t flag : ModifierFlag::watched) {
        if (flags & flag)
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<DoubleTapService::Clock> DoubleTapService::systemClock()
{
    return std::make_unique<SystemClock>();
}

DoubleTapService::DoubleTapService(ModifierMonitor* monitor, std::unique_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_clock(clock ? std::move(clock) : systemClock())
{
}

DoubleTapService::~DoubleTapService()
{
    stopMonitoring();
}

void DoubleTapService::startMonitoring()
{
    stopMonitoring();
    if (!m_monitor)
        return;
    // The monitor forgets held keys when it starts again.
    m_modifierHeld = false;
    m_shortcutInHold = false;
    m_connection = connect(m_monitor, &ModifierMonitor::flagsChanged, this, &DoubleTapService::handleFlagsChanged);
    m_otherKeyConnection
        = connect(m_monitor, &ModifierMonitor::otherKeyPressed, this, &DoubleTapService::handleOtherKeyPressed);
    // A monitor that cannot start stays silent; the connection then simply sees nothing.
    m_monitor->start();
}

void DoubleTapService::stopMonitoring()
{
    if (!m_connection)
        return;
    disconnect(m_connection);
    disconnect(m_otherKeyConnection);
    m_connection = {};
    m_otherKeyConnection = {};
    if (m_monitor)
        m_monitor->stop();
}

void DoubleTapService::handleFlagsChanged(std::uint32_t flags)
{
    // Kept through the lock-out too: a shortcut begun during it is still one when released.
    const bool wasShortcut = m_shortcutInHold;
    m_modifierHeld = anyWatchedFlag(flags);
    if (!m_modifierHeld)
        m_shortcutInHold = false;
    if (m_isProcessing)
        return;
    if (flags & modifierFlag(triggerKey))
        return;
    if (anyWatchedFlag(flags)) {
        // Another modifier held without the trigger: the pending first tap is void.
        m_lastKeyUpTime.reset();
        return;
    }
    if (wasShortcut) {
        // The release of a shortcut neither starts nor completes a double tap.
        m_lastKeyUpTime.reset();
        return;
    }
    const auto now = m_clock->now();
    if (!m_lastKeyUpTime) {
        m_lastKeyUpTime = now;
        return;
    }
    if (now - *m_lastKeyUpTime <= maxTapGap) {
        fireDoubleTap();
        return;
    }
    m_lastKeyUpTime = now;
}

void DoubleTapService::handleOtherKeyPressed()
{
    if (m_modifierHeld)
        m_shortcutInHold = true;
    // Typing between two taps makes them no double tap.
    m_lastKeyUpTime.reset();
}

void DoubleTapService::fireDoubleTap()
{
    m_lastKeyUpTime.reset();
    m_isProcessing = true;
    QPointer<DoubleTapService> self(this);
    if (onDoubleTap)
        onDoubleTap();
    if (!self)
        return;
    m_clock->singleShot(lockOut, this, [self] {
        if (self)
            self->m_isProcessing = false;
    });
}
