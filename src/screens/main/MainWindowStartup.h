#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class AppDelegate;
class AppSettings;
class CompositorStatus;
class LaunchAtLogin;
class MainWindowScenes;
class QtTranslations;
class QuiblyApp;
class SingleInstanceGuard;

// The whole of a Quibly launch after the QApplication exists and is named: keep running without
// windows, claim the single instance (a second launch asks the first to come forward and quits),
// run the start-up sequence (QuiblyApp), build and show the windows (MainWindowScenes), then,
// once the main window has been painted, the start-up work it does not need (the permission
// checks that only log, the delegate's first-start work). main.cpp knows only this class.
class MainWindowStartup final : public QObject {
    Q_OBJECT

public:
    MainWindowStartup();
    ~MainWindowStartup() override;

    // Starts the launch; the event loop does the rest. quit() ends a second instance.
    void start();

private:
    void launchPrimary();
    // Once: the work QuiblyApp handed over, then AppDelegate::applicationDidFinishLaunching.
    void runAfterFirstWindow();

    std::unique_ptr<QtTranslations> m_qtTranslations;
    std::unique_ptr<SingleInstanceGuard> m_guard;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;
    std::unique_ptr<CompositorStatus> m_compositor;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QuiblyApp> m_app;
    std::unique_ptr<MainWindowScenes> m_scenes;
    std::vector<std::function<void()>> m_afterFirstWindow;
    bool m_firstWindowShown = false;
};
