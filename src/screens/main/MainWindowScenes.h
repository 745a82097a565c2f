#pragma once

#include "screens/settings/SettingsView.h"
#include "screens/settings/SettingsWindow.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AppState;
class AuthService;
class CompositorStatus;
class LaunchAtLogin;
class SoundPlayer;
class MainWindow;
class QAction;
class QWidget;

// The application's two windows: the main window (login or settings screens with their
// sheets) and the Settings window, opened by the "Settings…" action (Ctrl+,) or by the reply
// pipeline when nobody is signed in. Building the main window's content starts the update
// checks.
class MainWindowScenes final : public QObject {
    Q_OBJECT

public:
    // `launchAtLogin`, `soundPlayer` and `compositor` serve the general tab; any may be null.
    MainWindowScenes(AppState& appState, AuthService& auth, LaunchAtLogin* launchAtLogin, SoundPlayer* soundPlayer,
        const CompositorStatus* compositor = nullptr, QObject* parent = nullptr);
    ~MainWindowScenes() override;

    MainWindow* mainWindow() const { return m_mainWindow; }
    // Null until the Settings window was first opened.
    SettingsWindow* settingsWindow() const { return m_settingsWindow; }
    QAction* settingsAction() const { return m_settingsAction; }

    void showMainWindow();
    void showSettingsWindow();
    // The windows that exist, main window first, for bringing Quibly to the front.
    QList<QWidget*> windows() const;

private:
    AppState& m_appState;
    MainWindow* m_mainWindow;
    QPointer<SettingsWindow> m_settingsWindow;
    QAction* m_settingsAction;
    // The builders of the settings tabs, shared by the main window's settings screen and the
    // Settings window.
    SettingsView::TabFactories m_settingsTabs;
};
