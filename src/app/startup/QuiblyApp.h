#pragma once

#include "app/startup/StartupEnvironment.h"

#include <QObject>

#include <memory>

class AppSettings;
class AppState;
class AuthService;
class HeldSecretStore;
class SoundPlayer;
class StartupDesktopParts;

// The application object: its constructor is the start-up sequence (hosted services, crash
// reporter, analytics, credential store, permission checks, account services); AppState is
// made the first time the windows ask for it, after start-up has finished.
class QuiblyApp final : public QObject {
    Q_OBJECT

public:
    explicit QuiblyApp(StartupEnvironment environment = {}, QObject* parent = nullptr);
    ~QuiblyApp() override;

    AuthService& authService() const { return m_authService; }
    // The settings file: the environment's, else the application's own.
    AppSettings& settings() const { return *m_settings; }
    // The one AppState, on the desktop's own parts; made on first use.
    AppState& appState();
    bool hasAppState() const { return m_appState != nullptr; }
    // The completion-sound player of the desktop parts; null before appState().
    SoundPlayer* soundPlayer() const;

private:
    void initialize();

    StartupEnvironment m_environment;
    std::unique_ptr<AppSettings> m_ownSettings;
    AppSettings* m_settings;
    AuthService& m_authService;
    std::unique_ptr<StartupDesktopParts> m_desktopParts;
    // The desktop's secret store, held until the first window is on screen; outlives the AppState.
    std::unique_ptr<HeldSecretStore> m_heldSecrets;
    std::unique_ptr<AppState> m_appState;
};

// The account services' start: the listener chain from the user's document to the team and
// invitation services, then AuthService::initialize and UserService::initialize.
void setupServices();
