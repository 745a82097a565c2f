/*
 * Swaps a button's text for a centred spinner and back, holding the width meanwhile.
 */
#include "screens/team/BusyButton.h"

#include "ui/Spinner.h"

#include <QHBoxLayout>

BusyButton::BusyButton(const QString& text, const QColor& spinnerColor, QWidget* parent)
    : QPushButton(text, parent)
    , m_label(text)
    , m_spinner(new Spinner(13, this))
{
    m_spinner->setColor(spinnerColor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    // Without this return, a second call with true would measure the button with its text already
    // gone and lose the held width.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Measured while the label is still set.
    setMinimumWidth(busy ? sizeHint().width() : 0);
    setText(busy ? QString() : m_label);
    m_spinner->setVisible(busy);
}
