#pragma once

#include "platform/AccessibilityStatus.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>

// org.a11y.Status on the session bus and the extensions of an X display.
class AccessibilityStatusDesktop final : public AccessibilityStatus {
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 1000 };

    // An empty display name means $DISPLAY.
    explicit AccessibilityStatusDesktop(QDBusConnection bus = QDBusConnection::sessionBus(), QString displayName = {},
        std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<bool> isBusEnabled() override;
    bool isBusEnabledNow(std::chrono::milliseconds timeout) override;
    QCoro::Task<bool> enableBus() override;
    bool hasInputExtensions() override;

private:
    QDBusConnection m_bus;
    QString m_displayName;
    std::chrono::milliseconds m_timeout;
};
