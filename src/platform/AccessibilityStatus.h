#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

// What Quibly needs to read other applications' selections and send its copy keystroke:
// the AT-SPI accessibility bus switched on, and an X display with XTest and XInput 2.2.
class AccessibilityStatus {
public:
    virtual ~AccessibilityStatus() = default;

    // false also when the accessibility service does not answer in time.
    virtual QCoro::Task<bool> isBusEnabled() = 0;
    // Switches the bus on for this session; true when the service accepted it. Applications
    // started before join it only if they watch the setting (GTK and Qt check at start-up).
    virtual QCoro::Task<bool> enableBus() = 0;
    // false when there is no X display or it lacks one of the extensions.
    virtual bool hasInputExtensions() = 0;

    // isBusEnabled without suspending, for start-up, whose log shows the answer before the
    // services start: waits at most `timeout` for the answer without running an event loop;
    // false when none came in time.
    virtual bool isBusEnabledNow(std::chrono::milliseconds timeout) = 0;

    // All of the above.
    QCoro::Task<bool> isTrusted();
    // The same with isBusEnabledNow.
    bool isTrustedNow(std::chrono::milliseconds timeout);
};
