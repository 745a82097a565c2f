#pragma once

#include "screens/settings/general/GeneralTabServices.h"

class AppState;
class AuthService;

// Plugs the general and shortcuts tabs into every SettingsView made afterwards.
namespace GeneralTabsRegistration {

// `services.model` is required; everything must outlive the settings views.
void install(GeneralTabServices services);

// The application's wiring: one model over `appState` and `auth` (a child of `appState`, shared
// by every settings window so their cloud writes share one queue), the shared updater, and the
// given start-at-login service and sound player (either may be null).
void install(AppState& appState, AuthService& auth, LaunchAtLogin* launchAtLogin, SoundPlayer* soundPlayer);

// Removes both builders (tests).
void uninstall();

} // namespace GeneralTabsRegistration
