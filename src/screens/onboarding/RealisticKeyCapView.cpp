/*
 * Paints a keyboard key around a text label. labelFont() serves both sizeHint() and paintEvent(),
 * so the measured size matches the text that is drawn. The painting goes from back to front:
 * shadow, body, face, outline and label.
 */
#include "screens/onboarding/RealisticKeyCapView.h"

#include "ui/UiStyle.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int paddingX = 18;
constexpr int paddingY = 12;
constexpr int shadowDrop = 3;

QColor faded(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

RealisticKeyCapView::RealisticKeyCapView(QString label, QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label))
{
    // The key takes exactly its sizeHint(), so a layout with spare room does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont RealisticKeyCapView::labelFont() const
{
    return UiStyle::systemFont(15, QFont::DemiBold);
}

QSize RealisticKeyCapView::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // The extra shadowDrop leaves room below the key for its shadow. A label 20 wide gives a key
    // 20 + 2 * 18 = 56 wide.
    return { metrics.horizontalAdvance(m_label) + 2 * paddingX, metrics.height() + 2 * paddingY + shadowDrop };
}

void RealisticKeyCapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline, which is centred on this edge, inside the
    // widget and sharp.
    const QRectF key(0.5, 0.5, width() - 1.0, height() - shadowDrop - 1.0);
    const QColor control = palette().color(QPalette::Base);

    QPainterPath shadow;
    shadow.addRoundedRect(key.translated(0, shadowDrop), 8, 8);
    painter.fillPath(shadow, QColor(0, 0, 0, 26));

    QPainterPath body;
    body.addRoundedRect(key, 8, 8);
    QLinearGradient bodyFill(key.topLeft(), key.bottomLeft());
    bodyFill.setColorAt(0, control);
    bodyFill.setColorAt(1, faded(control, 0.8f));
    painter.fillPath(body, bodyFill);

    const QRectF faceRect = key.adjusted(2, 2, -2, -2);
    QPainterPath face;
    face.addRoundedRect(faceRect, 7, 7);
    QLinearGradient faceFill(faceRect.topLeft(), faceRect.bottomLeft());
    faceFill.setColorAt(0, faded(Qt::white, 0.8f));
    faceFill.setColorAt(1, control);
    painter.fillPath(face, faceFill);

    // The outline comes after both fills, which would otherwise cover its inner half.
    painter.setPen(QPen(faded(UiStyle::gray(), 0.3f), 1));
    painter.drawPath(body);

    painter.setFont(labelFont());
    painter.setPen(UiStyle::primary(this));
    painter.drawText(key, Qt::AlignCenter, m_label);
}
