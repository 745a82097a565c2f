#pragma once

#include <functional>
#include <memory>

class AccessibilityStatus;
class Notifier;

// The desktop parts behind Quibly's two permissions: the accessibility status (AT-SPI bus and
// the X input extensions), the notification server, and the desktop's accessibility settings.
// Screens built without arguments (the permissions tab) reach them through shared().
class PermissionChecksPlatform final {
public:
    // Opens the desktop's accessibility settings; false when none could be started.
    using SettingsLauncher = std::function<bool()>;

    PermissionChecksPlatform(std::unique_ptr<AccessibilityStatus> accessibility, std::unique_ptr<Notifier> notifier,
        SettingsLauncher openSettings);
    ~PermissionChecksPlatform();

    // The desktop's own parts on the session bus and $DISPLAY, made on first use.
    static PermissionChecksPlatform& shared();
    // Tests put fakes in place; nullptr goes back to the desktop parts on the next shared().
    static void installShared(std::unique_ptr<PermissionChecksPlatform> platform);

    AccessibilityStatus& accessibility() const { return *m_accessibility; }
    Notifier& notifier() const { return *m_notifier; }
    bool openAccessibilitySettings() const { return m_openSettings ? m_openSettings() : false; }

    // Starts the first accessibility settings program found in PATH (GNOME, then KDE);
    // false when there is none or it could not be started.
    static bool launchDesktopAccessibilitySettings();

private:
    std::unique_ptr<AccessibilityStatus> m_accessibility;
    std::unique_ptr<Notifier> m_notifier;
    SettingsLauncher m_openSettings;
};
