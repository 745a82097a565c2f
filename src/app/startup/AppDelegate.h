#pragma once

#include <QList>
#include <QObject>

class AppSettings;
class LaunchAtLogin;
class QWidget;

// What the desktop asks of the application as a whole: the first-start default of launch at
// login, staying alive without windows, and bringing the windows back when Quibly is started
// again while it runs.
// On Linux: the application-wide start-up and second-launch handling, no Cocoa delegate (README, Glossary).
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // `settings` keeps the once-per-installation flag. Both must outlive the delegate.
    AppDelegate(LaunchAtLogin& launchAtLogin, AppSettings& settings, QObject* parent = nullptr);

    void applicationDidFinishLaunching();
    void applyLaunchAtLoginDefault();
    // Quibly keeps running (with its trigger detection) when its last window closes.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Another launch of Quibly: when none of `windows` is visible, shows and raises every one
    // of them in order; a visible one is only raised, as the desktop does for an activated
    // application. Always true.
    bool applicationShouldHandleReopen(const QList<QWidget*>& windows);

private:
    LaunchAtLogin& m_launchAtLogin;
    AppSettings& m_settings;
};
