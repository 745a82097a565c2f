/*
 * Draws a rounded frame whose single vertical layout, m_rows, is filled by the caller through
 * rows(). setTitle() appends to that same layout, so the title's place depends on when it is
 * called.
 */
#include "screens/team/TeamGroupBox.h"

#include "screens/team/TeamStyle.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TeamGroupBox::TeamGroupBox(QWidget* parent)
    : QFrame(parent)
    , m_rows(new QVBoxLayout(this))
{
    TeamStyle::ensureIcons();
    setObjectName(QStringLiteral("teamGroupBox"));
    setStyleSheet(QStringLiteral(
        "#teamGroupBox { background: palette(base); border: 1px solid palette(midlight); border-radius: 8px; }"));
    // 12 on each side, equal to the gap between rows.
    m_rows->setContentsMargins(8 + 4, 8 + 4, 8 + 4, 8 + 4);
    m_rows->setSpacing(12);
}

void TeamGroupBox::setTitle(const QString& symbolName, const QString& text)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(IconProvider::symbolLabel(symbolName, 17, UiStyle::blue(), this));
    m_title = new QLabel(text, this);
    UiStyle::setFont(m_title, UiStyle::TextStyle::headline);
    row->addWidget(m_title, 1);
    m_rows->addLayout(row);
}
