#include "screens/settings/general/ToneHelpPopover.h"

#include "screens/settings/general/ToneHelpContent.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int gap = 6;
constexpr qreal radius = 10;
} // namespace

ToneHelpPopover::ToneHelpPopover(QWidget* anchor)
    : QWidget(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_anchor(anchor)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(new ToneHelpContent(this));
    adjustSize();
}

void ToneHelpPopover::showAtAnchor()
{
    adjustSize();
    const QRect anchorRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    QPoint topLeft(anchorRect.center().x() - width() / 2, anchorRect.top() - gap - height());
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect available = screen->availableGeometry();
        if (topLeft.y() < available.top())
            topLeft.setY(anchorRect.bottom() + gap);
        topLeft.setX(qBound(available.left(), topLeft.x(), qMax(available.left(), available.right() - width())));
    }
    move(topLeft);
    show();
    raise();
}

void ToneHelpPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}
