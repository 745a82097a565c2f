#pragma once

#include "common/TriggerKey.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ModifierMonitor;

// Calls `onDoubleTap` when the trigger modifier is tapped twice in quick succession
// anywhere on the desktop. A tap is a press and release of modifiers alone: a hold during
// which another key or a button went down was a shortcut (Control+C, Control+click) and its
// release is no tap, and such a press between two taps voids the first. Fed by a
// ModifierMonitor; has no UI, logs nothing.
class DoubleTapService final : public QObject {
    Q_OBJECT
public:
    using TriggerKey = ::TriggerKey;

    // Time source of the detector. `now` must be monotonic: a wall clock stepped back by
    // NTP or the user would otherwise turn two slow taps into a double tap.
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual std::chrono::nanoseconds now() const = 0;
        // Runs `fn` once after `delay`, unless `context` has been destroyed by then.
        virtual void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) = 0;
    };
    // steady_clock and QTimer.
    static std::unique_ptr<Clock> systemClock();

    static constexpr std::chrono::milliseconds maxTapGap { 350 };
    static constexpr std::chrono::milliseconds lockOut { 800 };

    // Watches `monitor` (not owned). Without a clock the system clock is used.
    explicit DoubleTapService(
        ModifierMonitor* monitor, std::unique_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
    ~DoubleTapService() override;

    TriggerKey triggerKey = TriggerKey::control;
    std::function<void()> onDoubleTap;

    bool isProcessing() const { return m_isProcessing; }

    void startMonitoring();
    void stopMonitoring();

private:
    void handleFlagsChanged(std::uint32_t flags);
    void handleOtherKeyPressed();
    void fireDoubleTap();

    QPointer<ModifierMonitor> m_monitor;
    std::unique_ptr<Clock> m_clock;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_otherKeyConnection;
    std::optional<std::chrono::nanoseconds> m_lastKeyUpTime;
    // Whether a modifier is down, and whether another key or a button went down since it was.
    bool m_modifierHeld = false;
    bool m_shortcutInHold = false;
    bool m_isProcessing = false;
};
