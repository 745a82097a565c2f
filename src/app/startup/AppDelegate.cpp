/*
 * Turns on launch at login once per installation, guarded by a settings flag, and on a second
 * launch passes the windows that should come forward to bringToFront.
 */
#include "app/startup/AppDelegate.h"

#include "app/AppSettings.h"
#include "common/AppLog.h"
#include "platform/LaunchAtLogin.h"

#include <QWidget>

#include <algorithm>

namespace {

void bringToFront(QWidget* window)
{
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

AppDelegate::AppDelegate(LaunchAtLogin& launchAtLogin, AppSettings& settings, QObject* parent)
    : QObject(parent)
    , m_launchAtLogin(launchAtLogin)
    , m_settings(settings)
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    appLog(QStringLiteral("📱 applicationDidFinishLaunching"));
    applyLaunchAtLoginDefault();
}

void AppDelegate::applyLaunchAtLoginDefault()
{
    // With the flag set, a user who later turns launch at login off keeps that choice.
    if (m_settings.value(SettingKeys::hasSetLaunchAtLoginDefault))
        return;
    const bool enabled = m_launchAtLogin.setEnabled(true);
    // Tried once per installation either way; a failure is not reported as success.
    m_settings.setValue(SettingKeys::hasSetLaunchAtLoginDefault, true);
    m_settings.sync();
    if (enabled)
        appLog(QStringLiteral("✅ ログイン時に自動起動をデフォルトで有効化しました"));
    else
        appLog(QStringLiteral("⚠️ ログイン時の自動起動を有効にできませんでした"));
}

bool AppDelegate::applicationShouldHandleReopen(const QList<QWidget*>& windows)
{
    appLog(QStringLiteral("📱 Dockアイコンがクリックされました"));
    // Taken before the loop: showing the first of several hidden windows must not make the others
    // be skipped. One visible and one hidden: only the visible one is raised. Both hidden: both
    // are shown, the last one activated last.
    const bool anyVisible
        = std::any_of(windows.begin(), windows.end(), [](const QWidget* w) { return w && w->isVisible(); });
    for (QWidget* window : windows) {
        if (!window)
            continue;
        if (anyVisible && !window->isVisible())
            continue;
        bringToFront(window);
    }
    return true;
}
