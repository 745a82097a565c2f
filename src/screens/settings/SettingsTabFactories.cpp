#include "screens/settings/SettingsView.h"

// The general and shortcuts tabs (and later the team and permissions tabs) register their
// builders here with SettingsView::setTabFactory. Until they do, those tabs show an empty body.
void installSettingsTabFactories()
{
}
