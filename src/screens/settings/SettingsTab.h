#pragma once

#include <QString>

#include <array>

// The tabs of the settings window, in the order the tab bar shows them.
enum class SettingsTab { general, shortcuts, team, permissions, feedback };

inline constexpr std::array<SettingsTab, 5> allSettingsTabs {
    SettingsTab::general,
    SettingsTab::shortcuts,
    SettingsTab::team,
    SettingsTab::permissions,
    SettingsTab::feedback,
};

// The symbol of a tab's button.
QString settingsTabSymbol(SettingsTab tab);
// The title under a tab's symbol: fixed Japanese in every interface language.
QString settingsTabTitle(SettingsTab tab);
