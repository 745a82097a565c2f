/*
 * Packs the application's objects into a GeneralTabServices and turns such a bundle into two
 * builders, each creating its tab's view under the parent it is given.
 */
#include "screens/settings/general/GeneralTabs.h"

#include "app/AppState.h"
#include "screens/settings/general/GeneralSettingsAppModel.h"
#include "screens/settings/general/GeneralSettingsView.h"
#include "screens/settings/shortcuts/ShortcutSettingsView.h"

namespace GeneralTabs {

SettingsView::TabFactories factories(GeneralTabServices services)
{
    SettingsView::TabFactories tabs;
    tabs[SettingsTab::shortcuts]
        = [model = services.model](QWidget* parent) -> QWidget* { return new ShortcutSettingsView(*model, parent); };
    // The builder keeps its own services and hands each view a copy, so it can be called more than
    // once.
    tabs[SettingsTab::general] = [services = std::move(services)](
                                     QWidget* parent) -> QWidget* { return new GeneralSettingsView(services, parent); };
    return tabs;
}

GeneralTabServices appServices(
    AppState& appState, AuthService& auth, LaunchAtLogin* launchAtLogin, SoundPlayer* soundPlayer)
{
    // The null name matches a child whatever its object name; only the type and being a direct
    // child count.
    auto* model = appState.findChild<GeneralSettingsAppModel*>(QString(), Qt::FindDirectChildrenOnly);
    if (!model)
        model = new GeneralSettingsAppModel(appState, auth, &appState);
    GeneralTabServices services;
    services.model = model;
    services.launchAtLogin = launchAtLogin;
    services.soundPlayer = soundPlayer;
    return services;
}

} // namespace GeneralTabs
