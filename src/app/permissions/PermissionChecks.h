#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>

#include <functional>

#include <optional>

class AccessibilityStatus;
class Notifier;

// Accessibility trust on this desktop: an X display with XTest and XInput 2.2 and the AT-SPI
// bus switched on. Checks without changing anything and logs the outcome; never fails.
QCoro::Task<> checkAccessibilityPermission(AccessibilityStatus& accessibility);
// The same check answered before it returns (the bus gets at most `timeout`), for start-up,
// whose log must show it before the services start.
void checkAccessibilityPermissionNow(AccessibilityStatus& accessibility, std::chrono::milliseconds timeout);

// True when a notification server answers. There is no per-application authorization on
// this desktop, so "authorized" means that notifications can be shown. Logs nothing.
QCoro::Task<bool> isNotificationAuthorized(Notifier& notifier);

// The request of the notification row. Desktops do not prompt for notifications, so this asks
// the server again, logs the outcome as the answer to a request and returns it. Never throws.
QCoro::Task<bool> requestNotificationPermission(Notifier& notifier);

// Logs the answer to a notification authorization request made elsewhere. Granted wins over
// an error that comes with it.
void logNotificationAuthorizationResult(bool granted, const std::optional<QString>& errorDescription);

// True in a Wayland session whose windows do not go through XWayland, where no program can
// watch global keys or send the copy keystroke.
bool isWaylandWithoutX();

// What became of a request for accessibility access.
struct AccessibilityRequestResult {
    bool busEnabled = false; // the AT-SPI bus is on now
    bool settingsOpened = false; // the desktop's accessibility settings were started
    bool keysUnavailable = false; // isWaylandWithoutX()
};

// Switches the AT-SPI bus on and, when it cannot be switched on, opens the desktop's
// accessibility settings through `openSettings`. Never fails.
QCoro::Task<AccessibilityRequestResult> requestAccessibilityAccess(
    AccessibilityStatus& accessibility, std::function<bool()> openSettings);
