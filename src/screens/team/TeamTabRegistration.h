#pragma once

// Plugs the team tab into every SettingsView made afterwards, on the shared services.
void installTeamTab();
