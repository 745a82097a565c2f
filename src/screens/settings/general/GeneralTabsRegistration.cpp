/*
 * Registers a builder for each of the two tabs through SettingsView's static setTabFactory,
 * starting from either a ready GeneralTabServices or the application's own objects, which are
 * packed into one first.
 */
#include "screens/settings/general/GeneralTabsRegistration.h"

#include "app/AppState.h"
#include "screens/settings/general/GeneralSettingsAppModel.h"
#include "screens/settings/general/GeneralSettingsView.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/shortcuts/ShortcutSettingsView.h"

namespace GeneralTabsRegistration {

void install(GeneralTabServices services)
{
    // Captured by value: replacing a pointer in the caller's struct after install does not reach
    // views built later.
    SettingsView::setTabFactory(SettingsTab::general,
                                [services](QWidget* parent) { return new GeneralSettingsView(services, parent); });
    SettingsView::setTabFactory(SettingsTab::shortcuts, [model = services.model](QWidget* parent) {
        return new ShortcutSettingsView(*model, parent);
    });
}

void install(AppState& appState, AuthService& auth, LaunchAtLogin* launchAtLogin, SoundPlayer* soundPlayer)
{
    auto* model = appState.findChild<GeneralSettingsAppModel*>(QString(), Qt::FindDirectChildrenOnly);
    if (!model)
        model = new GeneralSettingsAppModel(appState, auth, &appState);
    // The fields not set here keep their defaults, so the fallbacks apply and
    // buildLowerSectionsAfterPaint stays false: each view builds all its sections in its
    // constructor.
    GeneralTabServices services;
    services.model = model;
    services.launchAtLogin = launchAtLogin;
    services.soundPlayer = soundPlayer;
    install(std::move(services));
}

void uninstall()
{
    SettingsView::setTabFactory(SettingsTab::general, {});
    SettingsView::setTabFactory(SettingsTab::shortcuts, {});
}

} // namespace GeneralTabsRegistration
