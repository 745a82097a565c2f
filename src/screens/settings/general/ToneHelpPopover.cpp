/*
 * Shows ToneHelpContent in a window of its own, placed around an anchor widget. Each showing first
 * picks the rounded or plain mode, then sizes, positions and shows the window; paintEvent reads
 * the same mode back through isRounded. The anchor is also the Qt parent, so it owns the popover
 * and outlives it.
 */
#include "screens/settings/general/ToneHelpPopover.h"

#include "platform/CompositorStatus.h"
#include "screens/settings/general/ToneHelpContent.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int gap = 6;
constexpr qreal radius = 10;
} // namespace

ToneHelpPopover::ToneHelpPopover(QWidget* anchor, const CompositorStatus* compositor)
    : QWidget(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_anchor(anchor)
    , m_compositor(compositor)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    // Leaves one pixel on each side for the border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(new ToneHelpContent(this));
    adjustSize();
}

void ToneHelpPopover::setRounded(bool rounded)
{
    if (rounded == isRounded())
        return;
    // The X11 visual (with or without alpha) is fixed when the native window is made, so a
    // change of mode needs a new one; the next show() makes it.
    hide();
    // Before the first showing there may be no native window to destroy.
    if (testAttribute(Qt::WA_WState_Created))
        destroy();
    setAttribute(Qt::WA_TranslucentBackground, rounded);
    setAttribute(Qt::WA_NoSystemBackground, rounded);
}

void ToneHelpPopover::showAtAnchor()
{
    // Asked at every showing: a compositor can start or stop while the settings stay open.
    setRounded(m_compositor && m_compositor->isCompositing());
    // The size must be settled first, since the position is computed from width() and height().
    // For a 17 by 17 anchor at (500, 300) and a popover 314 wide and 400 high, x is 508 - 157 =
    // 351 and y is 300 - 6 - 400 = -106. On a screen starting at 0 that is too high, so y becomes
    // 316 + 6 = 322.
    adjustSize();
    const QRect anchorRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    QPoint topLeft(anchorRect.center().x() - width() / 2, anchorRect.top() - gap - height());
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect available = screen->availableGeometry();
        if (topLeft.y() < available.top())
            topLeft.setY(anchorRect.bottom() + gap);
        // The inner qMax keeps the upper bound from falling below the lower one when the popover
        // is wider than the screen; the left edge then wins.
        topLeft.setX(qBound(available.left(), topLeft.x(), qMax(available.left(), available.right() - width())));
    }
    move(topLeft);
    show();
    raise();
}

void ToneHelpPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!isRounded()) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        // Half a pixel inwards centres the one-pixel pen on the outermost pixels instead of
        // cutting it at the window's edge.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside this path stay unpainted and therefore transparent, which the
    // translucent background set by setRounded makes possible.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}
