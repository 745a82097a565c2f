/*
 * Asks the platform objects whether accessibility and notifications are usable, and logs most of
 * the answers. Only requestAccessibilityAccess tries to change anything, by enabling the bus or
 * opening the settings. The coroutines hold references, so the platform objects must outlive the
 * tasks.
 */
#include "app/permissions/PermissionChecks.h"

#include "common/AppLog.h"
#include "platform/AccessibilityStatus.h"
#include "platform/Notifier.h"

#include <QGuiApplication>

namespace {

void logAccessibilityPermission(bool trusted)
{
    appLog(trusted ? QStringLiteral("✅ アクセシビリティ権限: 許可済み")
                   : QStringLiteral("⚠️ アクセシビリティ権限: 許可が必要です"));
}

} // namespace

QCoro::Task<> checkAccessibilityPermission(AccessibilityStatus& accessibility)
{
    logAccessibilityPermission(co_await accessibility.isTrusted());
}

void checkAccessibilityPermissionNow(AccessibilityStatus& accessibility, std::chrono::milliseconds timeout)
{
    logAccessibilityPermission(accessibility.isTrustedNow(timeout));
}

QCoro::Task<bool> isNotificationAuthorized(Notifier& notifier)
{
    co_return co_await notifier.isAuthorized();
}

QCoro::Task<bool> requestNotificationPermission(Notifier& notifier)
{
    const bool granted = co_await notifier.isAuthorized();
    // There is no error text at this point, so false is logged as a refusal.
    logNotificationAuthorizationResult(granted, std::nullopt);
    co_return granted;
}

void logNotificationAuthorizationResult(bool granted, const std::optional<QString>& errorDescription)
{
    if (granted)
        appLog(QStringLiteral("✅ 通知権限: 許可済み"));
    else if (errorDescription)
        appLog(QStringLiteral("⚠️ 通知権限エラー: ") + *errorDescription);
    else
        appLog(QStringLiteral("⚠️ 通知権限: 拒否されました"));
}

// With WAYLAND_DISPLAY set and DISPLAY=:0, the xcb platform gives false and the wayland platform
// true. With neither variable set the answer is also true, since there is no X display to use.
bool isWaylandWithoutX()
{
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    if (wayland && !onX)
        return true;
    return qEnvironmentVariableIsEmpty("DISPLAY");
}

QCoro::Task<AccessibilityRequestResult> requestAccessibilityAccess(
    AccessibilityStatus& accessibility, std::function<bool()> openSettings)
{
    AccessibilityRequestResult result;
    result.keysUnavailable = isWaylandWithoutX();
    result.busEnabled = co_await accessibility.enableBus();
    // An empty openSettings is skipped because calling it would throw; settingsOpened then stays
    // false.
    if (!result.busEnabled && openSettings)
        result.settingsOpened = openSettings();
    co_return result;
}
