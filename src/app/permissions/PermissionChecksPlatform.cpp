/*
 * Holds the accessibility and notification objects that the permission checks work on, with a
 * launcher for the desktop's settings. shared() builds the desktop set on first use unless
 * installShared has already filled the slot.
 */
#include "app/permissions/PermissionChecksPlatform.h"

#include "platform/desktop/AccessibilityStatusDesktop.h"
#include "platform/desktop/NotifierDBus.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

std::unique_ptr<PermissionChecksPlatform>& sharedSlot()
{
    static std::unique_ptr<PermissionChecksPlatform> instance;
    return instance;
}

struct SettingsProgram {
    QString executable;
    QStringList arguments;
};

// Tried in this order, so gnome-control-center goes first where both are installed.
const SettingsProgram settingsPrograms[] = {
    { QStringLiteral("gnome-control-center"), { QStringLiteral("universal-access") } },
    { QStringLiteral("systemsettings"), { QStringLiteral("kcm_access") } },
};

} // namespace

PermissionChecksPlatform::PermissionChecksPlatform(std::unique_ptr<AccessibilityStatus> accessibility,
    std::unique_ptr<Notifier> notifier, SettingsLauncher openSettings)
    : m_accessibility(std::move(accessibility))
    , m_notifier(std::move(notifier))
    , m_openSettings(std::move(openSettings))
{
}

PermissionChecksPlatform::~PermissionChecksPlatform() = default;

PermissionChecksPlatform& PermissionChecksPlatform::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<PermissionChecksPlatform>(std::make_unique<AccessibilityStatusDesktop>(),
            std::make_unique<NotifierDBus>(), &PermissionChecksPlatform::launchDesktopAccessibilitySettings);
    return *slot;
}

// Destroys the previous instance, so references from an earlier shared() become invalid; after
// nullptr the next shared() builds the desktop set again.
void PermissionChecksPlatform::installShared(std::unique_ptr<PermissionChecksPlatform> platform)
{
    sharedSlot() = std::move(platform);
}

bool PermissionChecksPlatform::launchDesktopAccessibilitySettings()
{
    for (const SettingsProgram& program : settingsPrograms) {
        const QString path = QStandardPaths::findExecutable(program.executable);
        // A program that is missing or fails to start passes the turn to the next one; true means
        // that a process was started, not that its page opened.
        if (!path.isEmpty() && QProcess::startDetached(path, program.arguments))
            return true;
    }
    return false;
}
