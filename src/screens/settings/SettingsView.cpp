#include "screens/settings/SettingsView.h"

#include "ui/SelectableTexts.h"

#include "screens/settings/SettingsTabBar.h"

#include <QFrame>
#include <QVBoxLayout>

namespace {

constexpr int viewWidth = 600;
constexpr int viewHeight = 500;

} // namespace

SettingsView::SettingsView(TabFactories tabs, QWidget* parent)
    : QWidget(parent)
    , m_tabs(std::move(tabs))
    , m_tabBar(new SettingsTabBar(this))
    , m_contentLayout(nullptr)
{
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

void SettingsView::showTab(SettingsTab tab)
{
    // The left tab's view goes now, with its state; a task it started finds it gone.
    delete m_tabView.data();
    m_selectedTab = tab;
    m_tabBar->setSelectedTab(tab);
    m_tabView = buildTabView(tab);
    // Any text of any tab can be selected and copied.
    SelectableTexts::enable(m_tabView);
    m_contentLayout->addWidget(m_tabView, 1);
    m_tabView->show();
}

QWidget* SettingsView::buildTabView(SettingsTab tab)
{
    const auto it = m_tabs.find(tab);
    if (it != m_tabs.end() && it->second) {
        if (QWidget* view = it->second(this))
            return view;
    }
    // The tab's screens are not part of this build yet.
    return new QWidget(this);
}
