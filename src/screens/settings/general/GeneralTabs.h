#pragma once

#include "screens/settings/SettingsView.h"
#include "screens/settings/general/GeneralTabServices.h"

class AppState;
class AuthService;

// The builders of the general and shortcuts tabs, for the code that makes a SettingsView.
namespace GeneralTabs {

// Both tabs over `services`; `services.model` is required, and everything must outlive the views.
SettingsView::TabFactories factories(GeneralTabServices services);

// The application's wiring: one model over `appState` and `auth` (a child of `appState`, found
// again on later calls, so that every settings view's cloud writes share one queue), the shared
// updater, and the given start-at-login service and sound player (either may be null).
GeneralTabServices appServices(
    AppState& appState, AuthService& auth, LaunchAtLogin* launchAtLogin, SoundPlayer* soundPlayer);

} // namespace GeneralTabs
