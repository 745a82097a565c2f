#include "screens/settings/SettingsWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(SettingsView::TabFactories tabs, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(std::move(tabs))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("設定"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildView();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Later, not now: the close may come from inside the view (a tab's own button).
    m_view->hide();
    m_view->deleteLater();
    buildView();
}

void SettingsWindow::buildView()
{
    m_view = new SettingsView(m_tabs, this);
    layout()->addWidget(m_view);
    // A child added after the window was first shown stays hidden unless told otherwise.
    m_view->show();
}
