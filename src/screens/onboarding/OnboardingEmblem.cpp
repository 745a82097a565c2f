/*
 * Paints the emblem from back to front: glow, shadow rings, gradient disc, symbol. The two setters
 * only store a value and schedule a repaint; paintEvent derives all geometry from the stored look,
 * pulse and scale, in coordinates whose origin is the widget's centre.
 */
#include "screens/onboarding/OnboardingEmblem.h"

#include "ui/IconProvider.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

QColor faded(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

OnboardingEmblem::OnboardingEmblem(Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    setFixedSize(m_look.glowSize, m_look.glowSize);
}

void OnboardingEmblem::setPulse(double pulse)
{
    // The comparison is relative, so against a pulse of 0 only an exact 0 counts as unchanged.
    if (qFuzzyCompare(pulse, m_pulse))
        return;
    m_pulse = pulse;
    update();
}

// A scale above 1 can push the glow past the widget's frame, where it is clipped.
void OnboardingEmblem::setContentScale(double scale)
{
    m_contentScale = scale;
    update();
}

void OnboardingEmblem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.translate(centre);
    painter.scale(m_contentScale, m_contentScale);

    // Glow: widgets cannot paint outside their frame, so the whole pulse is drawn inside it:
    // the glow swells from 1/P of the frame to the full frame, the same ratio P.
    const double glowScale = (1.0 + (m_look.pulseScale - 1.0) * m_pulse) / m_look.pulseScale;
    // With pulseScale 1.1 the factor runs from 1 / 1.1 = 0.91 at pulse 0 to 1 at pulse 1. Save and
    // restore keep it off the disc and the symbol.
    painter.save();
    painter.scale(glowScale, glowScale);
    const double half = m_look.glowSize / 2.0;
    QRadialGradient glow(QPointF(0, 0), m_look.glowRadius);
    // Holds the glow at full strength for the first 40 units: with glowRadius 80 the stop sits at
    // 0.5. glowRadius must exceed 40 for the fade to have any room.
    const double inner = 40.0 / m_look.glowRadius;
    glow.setColorAt(0, faded(m_look.color, 0.3));
    glow.setColorAt(inner, faded(m_look.color, 0.3));
    glow.setColorAt(1, faded(m_look.color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(0, 0), half, half);
    painter.restore();
    painter.setPen(Qt::NoPen);

    // Disc with its shadow (a few soft rings stand in for a blur).
    const double radius = m_look.discSize / 2.0;
    // Overlapping rings add up towards the disc. A shadowRadius of 20 gives five, from 10 units
    // beyond the disc's edge down to 2, each at opacity 0.4 / 5 * 0.5 = 0.04. The count is an
    // integer division, so 15 gives three rings and anything below 4 gives none.
    for (int i = m_look.shadowRadius / 4; i > 0; --i) {
        painter.setBrush(faded(m_look.color, 0.4 / (m_look.shadowRadius / 4.0) * 0.5));
        painter.drawEllipse(QPointF(0, m_look.shadowY), radius + i * 2, radius + i * 2);
    }
    QLinearGradient disc(QPointF(-radius, -radius), QPointF(radius, radius));
    disc.setColorAt(0, m_look.color);
    disc.setColorAt(1, faded(m_look.color, m_look.discEndOpacity));
    painter.setBrush(disc);
    painter.drawEllipse(QPointF(0, 0), radius, radius);

    const QPixmap symbol = IconProvider::pixmap(m_look.symbol, m_look.symbolSize, Qt::white, devicePixelRatioF());
    const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), symbol);
}
