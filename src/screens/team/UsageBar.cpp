/*
 * Paints a rounded track and, over it, a fill whose width follows the stored ratio; setValues()
 * stores new values and schedules the repaint.
 */
#include "screens/team/UsageBar.h"

#include "ui/UiStyle.h"

#include <QPainter>

UsageBar::UsageBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::setValues(double ratio, const QColor& fillColor)
{
    m_ratio = std::clamp(ratio, 0.0, 1.0);
    m_fill = fillColor;
    update();
}

void UsageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = UiStyle::secondary(this);
    track.setAlphaF(0.2f);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
    // At ratio 0 only the track shows; at width 200 and ratio 0.25 the fill is 50 wide.
    if (fillWidth() > 0) {
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), 2, 2);
    }
}
