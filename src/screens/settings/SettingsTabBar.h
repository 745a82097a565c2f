#pragma once

#include "screens/settings/SettingsTab.h"

#include <QWidget>

#include <map>

class SettingsTabButton;

// The row of the five tab buttons, each an equal share of the width.
class SettingsTabBar final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsTabBar(QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return m_selected; }
    // Marks a tab as selected; emits nothing.
    void setSelectedTab(SettingsTab tab);
    SettingsTabButton* button(SettingsTab tab) const;

signals:
    // A tab button was clicked (also the selected one; the window decides what to do).
    void tabClicked(SettingsTab tab);

private:
    std::map<SettingsTab, SettingsTabButton*> m_buttons;
    SettingsTab m_selected = SettingsTab::general;
};
