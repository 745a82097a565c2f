#pragma once

#include "app/permissions/PermissionChecksPlatform.h"
#include "support/fakes/AccessibilityStatusFake.h"
#include "support/fakes/NotifierFake.h"

#include <QByteArray>

#include <memory>

// The permission checks on fakes: the accessibility status and notification server answer
// from fields; the desktop's settings program "opens" when settingsAvailable is set.
struct PermissionsFake {
    AccessibilityStatusFake* accessibility = nullptr;
    NotifierFake* notifier = nullptr;
    bool settingsAvailable = false;
    int settingsOpened = 0;
    std::unique_ptr<PermissionChecksPlatform> platform;

    PermissionsFake(bool accessibilityGranted, bool notificationsGranted)
    {
        auto status = std::make_unique<AccessibilityStatusFake>();
        status->busEnabled = accessibilityGranted;
        accessibility = status.get();
        auto server = std::make_unique<NotifierFake>();
        server->setAuthorized(notificationsGranted);
        notifier = server.get();
        platform = std::make_unique<PermissionChecksPlatform>(std::move(status), std::move(server), [this] {
            ++settingsOpened;
            return settingsAvailable;
        });
    }
};

// An X11 session as far as the Wayland check can tell, while it lives.
class X11SessionEnvironment final {
public:
    X11SessionEnvironment()
        : m_wayland(qgetenv("WAYLAND_DISPLAY"))
        , m_display(qgetenv("DISPLAY"))
    {
        qunsetenv("WAYLAND_DISPLAY");
        if (m_display.isEmpty())
            qputenv("DISPLAY", ":0");
    }
    ~X11SessionEnvironment()
    {
        m_wayland.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", m_wayland);
        m_display.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", m_display);
    }
    X11SessionEnvironment(const X11SessionEnvironment&) = delete;
    X11SessionEnvironment& operator=(const X11SessionEnvironment&) = delete;

private:
    QByteArray m_wayland;
    QByteArray m_display;
};
