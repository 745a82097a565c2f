#pragma once

#include "screens/settings/SettingsTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QVBoxLayout;
class SettingsTabBar;

// The settings window's content: the tab bar above the view of the selected tab, 600 x 500.
// Only the selected tab's view exists; selecting another tab deletes it with everything typed
// into it and builds the new tab's view afresh. The tabs' builders come from whoever makes the
// view (the main window's scenes, a test), so no view depends on another's set-up.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // Builds a tab's view as a child of `parent`.
    using TabFactory = std::function<QWidget*(QWidget* parent)>;
    using TabFactories = std::map<SettingsTab, TabFactory>;

    // A tab without a builder in `tabs` (or whose builder returns null) shows an empty body.
    explicit SettingsView(TabFactories tabs, QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return m_selectedTab; }
    // Selects a tab as a click on its button does; selecting the selected tab changes nothing.
    void selectTab(SettingsTab tab);
    // The view of the selected tab.
    QWidget* currentTabView() const { return m_tabView; }
    SettingsTabBar* tabBar() const { return m_tabBar; }

signals:
    void selectedTabChanged(SettingsTab tab);

private:
    void showTab(SettingsTab tab);
    QWidget* buildTabView(SettingsTab tab);

    TabFactories m_tabs;

    SettingsTabBar* m_tabBar;
    QVBoxLayout* m_contentLayout;
    QPointer<QWidget> m_tabView;
    SettingsTab m_selectedTab = SettingsTab::general;
};
