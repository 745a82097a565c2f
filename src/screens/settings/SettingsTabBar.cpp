/*
 * Builds one button per entry of allSettingsTabs and keeps them in a map, so that a selection can
 * be applied to all of them in one pass. A click only emits tabClicked; the highlight moves when
 * setSelectedTab is called.
 */
#include "screens/settings/SettingsTabBar.h"

#include "screens/settings/SettingsTabButton.h"

#include <QHBoxLayout>

SettingsTabBar::SettingsTabBar(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->setSpacing(0);
    for (const SettingsTab tab : allSettingsTabs) {
        auto* button = new SettingsTabButton(tab, this);
        layout->addWidget(button, 1, Qt::AlignVCenter);
        m_buttons.emplace(tab, button);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabClicked(tab); });
    }
    // Needed although m_selected already starts at general: the buttons themselves start
    // unselected.
    setSelectedTab(SettingsTab::general);
}

void SettingsTabBar::setSelectedTab(SettingsTab tab)
{
    m_selected = tab;
    for (const auto& [each, button] : m_buttons)
        button->setSelected(each == tab);
}

SettingsTabButton* SettingsTabBar::button(SettingsTab tab) const
{
    const auto it = m_buttons.find(tab);
    return it == m_buttons.end() ? nullptr : it->second;
}
