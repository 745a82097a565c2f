#pragma once

#include "screens/settings/SettingsTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class SettingsTabBar;

// The settings window's content: the tab bar above the view of the selected tab, 600 x 500.
// Only the selected tab's view exists; selecting another tab deletes it with everything typed
// into it and builds the new tab's view afresh.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // Builds a tab's view as a child of `parent`.
    using TabFactory = std::function<QWidget*(QWidget* parent)>;

    explicit SettingsView(QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return m_selectedTab; }
    // Selects a tab as a click on its button does; selecting the selected tab changes nothing.
    void selectTab(SettingsTab tab);
    // The view of the selected tab.
    QWidget* currentTabView() const { return m_tabView; }
    SettingsTabBar* tabBar() const { return m_tabBar; }

    // Installs the builder of a tab's view for every SettingsView made later, replacing the
    // one installSettingsTabFactories() registered (an empty function removes it). A tab
    // without a builder shows an empty body, except the feedback tab, which is built in.
    static void setTabFactory(SettingsTab tab, TabFactory factory);

signals:
    void selectedTabChanged(SettingsTab tab);

private:
    void showTab(SettingsTab tab);

    SettingsTabBar* m_tabBar;
    QVBoxLayout* m_contentLayout;
    QPointer<QWidget> m_tabView;
    SettingsTab m_selectedTab = SettingsTab::general;
};

// Registers the tab builders that live outside this file (general, shortcuts, ...). Runs once,
// before the first SettingsView is built.
void installSettingsTabFactories();
