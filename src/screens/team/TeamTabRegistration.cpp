/*
 * Hands SettingsView a factory that builds a new TeamSettingsView for each parent passed in.
 */
#include "screens/team/TeamTabRegistration.h"

#include "screens/settings/SettingsView.h"
#include "screens/team/TeamSettingsView.h"

void installTeamTab()
{
    SettingsView::setTabFactory(
        SettingsTab::team, [](QWidget* parent) -> QWidget* { return new TeamSettingsView(parent); });
}
