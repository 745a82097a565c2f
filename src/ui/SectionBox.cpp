/*
 * Stacks a header row, a framed box of rows and a footer, with header and footer hidden until they
 * have something to show. Each added row is stored with the line above it and watched by an event
 * filter, so showing or hiding a row later works out all the lines again.
 */
#include "ui/SectionBox.h"

#include "ui/UiStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SectionBox::SectionBox(QWidget* parent)
    : QWidget(parent)
    , m_headerRow(new QWidget(this))
    , m_headerLayout(new QHBoxLayout(m_headerRow))
    , m_header(new QLabel(m_headerRow))
    , m_box(new QFrame(this))
    , m_rows(new QVBoxLayout(m_box))
    , m_footer(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_headerLayout->setContentsMargins(4, 0, 0, 0);
    m_headerLayout->setSpacing(0);
    UiStyle::setFont(m_header, UiStyle::TextStyle::headline);
    m_header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_headerLayout->addWidget(m_header);
    m_headerLayout->addStretch(1);
    m_headerRow->hide();
    layout->addWidget(m_headerRow);

    m_box->setObjectName("sectionBox");
    // The name selector keeps the border and background on this frame; without it the rows inside
    // would inherit them.
    m_box->setStyleSheet(
        "#sectionBox { background: palette(base); border: 1px solid palette(midlight); border-radius: 8px; }");
    m_rows->setContentsMargins(12, 6, 12, 6);
    m_rows->setSpacing(6);
    layout->addWidget(m_box);

    UiStyle::setFont(m_footer, UiStyle::TextStyle::caption);
    UiStyle::setForeground(m_footer, UiStyle::secondary(this));
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(4, 0, 4, 0);
    m_footer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_footer->hide();
    layout->addWidget(m_footer);
}

void SectionBox::setHeader(const QString& text)
{
    m_header->setText(text);
    // The label and the stretch make 2 items and each added widget brings 2 more, so a count above
    // 2 keeps the row shown even without text.
    m_headerRow->setVisible(!text.isEmpty() || m_headerLayout->count() > 2);
}

void SectionBox::setFooter(const QString& text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

void SectionBox::addHeaderWidget(QWidget* widget, int spacingBefore)
{
    // Before the trailing stretch.
    const int at = m_headerLayout->count() - 1;
    // For the first widget `at` is 1: the spacing goes to 1, the widget to 2, and the stretch
    // moves to 3.
    m_headerLayout->insertSpacing(at, spacingBefore);
    m_headerLayout->insertWidget(at + 1, widget);
    m_headerRow->show();
}

void SectionBox::addRow(QWidget* row)
{
    QFrame* line = nullptr;
    if (m_rowCount > 0) {
        line = UiStyle::rowDivider(m_box);
        m_rows->addWidget(line);
    }
    // Read before setParent(), which hides a widget it moves. A widget not yet shown also reports
    // isHidden(), so only an explicit hide counts.
    const bool hidden = row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide);
    row->setParent(m_box);
    row->setVisible(!hidden);
    m_rows->addWidget(row);
    m_rowLines.append({ row, line });
    row->installEventFilter(this);
    ++m_rowCount;
    updateSeparators();
}

bool SectionBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        updateSeparators();
    return QWidget::eventFilter(watched, event);
}

void SectionBox::updateSeparators()
{
    bool shownAbove = false;
    for (const auto& [row, line] : std::as_const(m_rowLines)) {
        // isHidden() rather than isVisible(), which is false for every row while the window itself
        // is not shown.
        const bool shown = !row->isHidden();
        // With rows A, B, C and B hidden, B's line goes and C's stays; with A hidden instead, B
        // loses its line because nothing is shown above it.
        if (line)
            line->setVisible(shown && shownAbove);
        shownAbove = shownAbove || shown;
    }
}

QWidget* SectionBox::addRow(QLayout* layout)
{
    auto* row = new QWidget(m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    row->setLayout(layout);
    addRow(row);
    return row;
}
