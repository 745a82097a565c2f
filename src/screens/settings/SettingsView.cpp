#include "screens/settings/SettingsView.h"

#include "screens/settings/FeedbackSettingsView.h"
#include "screens/settings/SettingsTabBar.h"

#include <QFrame>
#include <QVBoxLayout>

#include <map>

namespace {

constexpr int viewWidth = 600;
constexpr int viewHeight = 500;

std::map<SettingsTab, SettingsView::TabFactory>& factories()
{
    static std::map<SettingsTab, SettingsView::TabFactory> registry;
    return registry;
}

void ensureInstalled()
{
    static const bool installed = [] {
        installSettingsTabFactories();
        return true;
    }();
    Q_UNUSED(installed);
}

QWidget* buildTabView(SettingsTab tab, QWidget* parent)
{
    const auto it = factories().find(tab);
    if (it != factories().end() && it->second) {
        if (QWidget* view = it->second(parent))
            return view;
    }
    if (tab == SettingsTab::feedback)
        return new FeedbackSettingsView(parent);
    // The tab's screens are not part of this build yet.
    return new QWidget(parent);
}

} // namespace

SettingsView::SettingsView(QWidget* parent)
    : QWidget(parent)
    , m_tabBar(new SettingsTabBar(this))
    , m_contentLayout(nullptr)
{
    ensureInstalled();
    setFixedSize(viewWidth, viewHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabBar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addSpacing(8);
    layout->addWidget(divider);

    m_contentLayout = new QVBoxLayout();
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    layout->addLayout(m_contentLayout, 1);

    connect(m_tabBar, &SettingsTabBar::tabClicked, this, &SettingsView::selectTab);
    showTab(SettingsTab::general);
}

void SettingsView::selectTab(SettingsTab tab)
{
    if (tab == m_selectedTab && m_tabView)
        return;
    showTab(tab);
    emit selectedTabChanged(tab);
}

void SettingsView::setTabFactory(SettingsTab tab, TabFactory factory)
{
    // The standard builders go in first, so that a builder set here replaces them.
    ensureInstalled();
    if (factory)
        factories()[tab] = std::move(factory);
    else
        factories().erase(tab);
}

void SettingsView::showTab(SettingsTab tab)
{
    // The left tab's view goes now, with its state; a task it started finds it gone.
    delete m_tabView.data();
    m_selectedTab = tab;
    m_tabBar->setSelectedTab(tab);
    m_tabView = buildTabView(tab, this);
    m_contentLayout->addWidget(m_tabView, 1);
    m_tabView->show();
}
