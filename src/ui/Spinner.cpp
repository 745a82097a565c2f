/*
 * Draws eight spokes around the centre, while a timer moves the darkest one a step further every
 * 80 ms, so a full turn takes 640 ms. The timer runs only between showEvent and hideEvent, and the
 * step survives hiding, so the turn goes on where it stopped.
 */
#include "ui/Spinner.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int spokes = 8;
constexpr int frameMs = 80;
} // namespace

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(frameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void Spinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize Spinner::sizeHint() const
{
    return { m_diameter, m_diameter };
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const qreal radius = m_diameter / 2.0;
    // Diameter 16 gives about 1.78; at 13 the ninth would be 1.44, so the floor of 1.5 applies.
    const qreal width = qMax(1.5, m_diameter / 9.0);
    painter.translate(radius, radius);
    for (int i = 0; i < spokes; ++i) {
        // Adding spokes keeps the remainder from going negative: at step 2, spoke 2 has age 0 and
        // alpha 1.0, spoke 3 has age 7 and alpha 0.23.
        QColor c = base;
        // The newest spoke is darkest; older ones fade.
        const int age = (m_step - i + spokes) % spokes;
        c.setAlphaF(static_cast<float>(1.0 - age * 0.11));
        painter.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius + width));
        painter.rotate(360.0 / spokes);
    }
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
