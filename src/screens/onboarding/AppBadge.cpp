/*
 * Paints a fixed-size tile in a 15% tint of the badge colour and centres the symbol on it in the
 * full colour.
 */
#include "screens/onboarding/AppBadge.h"

#include "ui/IconProvider.h"

#include <QPainter>
#include <QPainterPath>

AppBadge::AppBadge(QString icon, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_color(std::move(color))
{
    setFixedSize(44, 44);
}

void AppBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tile = m_color;
    tile.setAlphaF(0.15f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, tile);
    const QPixmap symbol = IconProvider::pixmap(m_icon, 18, m_color, devicePixelRatioF());
    // Converts device pixels to logical units for centring: a 36-pixel symbol at ratio 2 counts as
    // 18, so it starts at (44 - 18) / 2 = 13.
    const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
}
