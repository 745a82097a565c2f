#include "ui/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

const char* segmentStyle()
{
    return "SegmentedControl { background: palette(button); border: 1px solid palette(mid); border-radius: 6px; }"
           "SegmentedControl QPushButton { border: none; border-radius: 5px; padding: 3px 10px; background: "
           "transparent; color: palette(button-text); }"
           "SegmentedControl QPushButton:checked { background: palette(base); border: 1px solid palette(mid); }"
           "SegmentedControl QPushButton:hover:!checked { background: palette(midlight); }";
}

} // namespace

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this))
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(segmentStyle()));
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(2);
    // Exclusivity is kept by hand: a click on the checked segment must stay a no-op.
    m_group->setExclusive(false);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::onClicked);
}

int SegmentedControl::addSegment(const QString& text)
{
    // A checkable push button that is auto-exclusive is announced to screen readers as a radio
    // button, one choice of several (a checkable tool button would be a check box). The group
    // below decides the exclusivity, so this changes nothing in behaviour. Never a dialog's
    // default button: Return must not pick a segment.
    auto* button = new QPushButton(this);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const int index = count();
    m_group->addButton(button, index);
    m_layout->addWidget(button, 1);
    if (m_current < 0)
        m_current = 0;
    updateChecks();
    return index;
}

void SegmentedControl::setSegmentText(int index, const QString& text)
{
    if (auto* button = segmentButton(index))
        button->setText(text);
}

QString SegmentedControl::segmentText(int index) const
{
    const auto* button = segmentButton(index);
    return button ? button->text() : QString();
}

int SegmentedControl::count() const
{
    return static_cast<int>(m_group->buttons().size());
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index >= count())
        return;
    m_current = index < 0 ? -1 : index;
    updateChecks();
}

QAbstractButton* SegmentedControl::segmentButton(int index) const
{
    return m_group->button(index);
}

void SegmentedControl::onClicked(int index)
{
    if (index == m_current) {
        updateChecks(); // the click unchecked it; put the mark back
        return;
    }
    m_current = index;
    updateChecks();
    emit segmentPicked(index);
}

void SegmentedControl::updateChecks()
{
    for (auto* button : m_group->buttons())
        button->setChecked(m_group->id(button) == m_current);
}
