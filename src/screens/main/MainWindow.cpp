/*
 * Fills a plain top-level widget edge to edge with the content view, which takes over the
 * dependencies and becomes the window's child.
 */
#include "screens/main/MainWindow.h"

#include <QVBoxLayout>

MainWindow::MainWindow(MainContentView::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_content(new MainContentView(std::move(dependencies), this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quibly"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    resize(defaultWidth, defaultHeight);
}
