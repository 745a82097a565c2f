/*
 * Paints a small symbol and opens or closes the tone popover. Hovering, clicking and hiding the
 * button all go through setShowingPopover, where m_showing filters out repeated requests. The
 * popover is made on the first showing and then only hidden, so later showings reuse it.
 */
#include "screens/settings/general/ToneHelpButton.h"

#include "screens/settings/general/ToneHelpPopover.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"

#include <QPainter>

namespace {
constexpr int symbolSize = 13;
} // namespace

ToneHelpButton::ToneHelpButton(const CompositorStatus* compositor, QWidget* parent)
    : QAbstractButton(parent)
    , m_compositor(compositor)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("トーンの説明"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the mouse, enterEvent has normally opened the popover already, so a click closes it;
    // reached by Tab, the button opens it from the keyboard.
    connect(this, &QAbstractButton::clicked, this, [this] { setShowingPopover(!m_showing); });
}

// The QPointer is null if the popover was never made or is already gone, and deleting null does
// nothing.
ToneHelpButton::~ToneHelpButton()
{
    delete m_popover.data();
}

void ToneHelpButton::setShowingPopover(bool showing)
{
    if (m_showing == showing)
        return;
    // Set before the signal goes out, so a slot that asks isShowingPopover gets the new state.
    m_showing = showing;
    if (showing) {
        if (!m_popover)
            m_popover = new ToneHelpPopover(this, m_compositor);
        m_popover->showAtAnchor();
    } else if (m_popover) {
        m_popover->hide();
    }
    emit showingPopoverChanged(showing);
}

QSize ToneHelpButton::sizeHint() const
{
    return { symbolSize + 4, symbolSize + 4 };
}

void ToneHelpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap symbol = IconProvider::pixmap(
        QStringLiteral("questionmark.circle"), symbolSize, UiStyle::secondary(this), devicePixelRatioF());
    painter.drawPixmap((width() - symbolSize) / 2, (height() - symbolSize) / 2, symbol);
}

void ToneHelpButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setShowingPopover(true);
}

void ToneHelpButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setShowingPopover(false);
}

void ToneHelpButton::hideEvent(QHideEvent* event)
{
    // The popover is a window of its own; it must not outlive the button's visibility.
    setShowingPopover(false);
    QAbstractButton::hideEvent(event);
}
