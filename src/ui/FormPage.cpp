/*
 * Sets up a scroll area around one content widget whose vertical layout ends in a stretch.
 * addSection() makes a section and passes it to addWidget(), which inserts above that stretch.
 */
#include "ui/FormPage.h"

#include "ui/SectionBox.h"

#include <QVBoxLayout>

FormPage::FormPage(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget(this))
    , m_layout(new QVBoxLayout(m_content))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_layout->setContentsMargins(20, 16, 20, 16);
    m_layout->setSpacing(18);
    // addWidget() relies on this item: with it alone count() is 1, so the first widget goes in at
    // 0.
    m_layout->addStretch(1);
    setWidget(m_content);
}

SectionBox* FormPage::addSection(const QString& header, const QString& footer)
{
    auto* section = new SectionBox(m_content);
    section->setHeader(header);
    section->setFooter(footer);
    addWidget(section);
    return section;
}

void FormPage::addWidget(QWidget* widget)
{
    // Keep the stretch last so the sections sit at the top.
    m_layout->insertWidget(m_layout->count() - 1, widget);
}
