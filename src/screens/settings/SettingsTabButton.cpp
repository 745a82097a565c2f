/*
 * Paints a tab button by hand: the symbol above the title, centred as one block, over a
 * translucent rounded background while selected. The font set in the constructor drives both the
 * size hints and the painting, so the two agree on the text height.
 */
#include "screens/settings/SettingsTabButton.h"

#include "ui/IconProvider.h"
#include "ui/UiStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int symbolSize = 18;
constexpr int lineSpacing = 4;
constexpr int padding = 8;
constexpr int minimumContentHeight = 50;
constexpr qreal cornerRadius = 6;
} // namespace

SettingsTabButton::SettingsTabButton(SettingsTab tab, QWidget* parent)
    : QAbstractButton(parent)
    , m_tab(tab)
{
    setText(settingsTabTitle(tab));
    setFont(UiStyle::font(UiStyle::TextStyle::caption));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text());
}

void SettingsTabButton::setSelected(bool selected)
{
    // The tab bar calls this on each of its buttons, so only those whose state flips repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize SettingsTabButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The minimum applies to the content without padding: a 15 px font needs 18 + 4 + 15 = 37, so
    // the content becomes 50 and the hint 50 + 2 * 8 = 66 high.
    const int content = qMax(minimumContentHeight, symbolSize + lineSpacing + metrics.height());
    return { metrics.horizontalAdvance(text()) + 2 * padding, content + 2 * padding };
}

QSize SettingsTabButton::minimumSizeHint() const
{
    // The title is left out of the width so that a narrow bar can squeeze the button; paintEvent
    // then elides the text.
    return { 2 * padding, sizeHint().height() };
}

void SettingsTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QColor accent = UiStyle::blue();
        accent.setAlphaF(0.15f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(path, accent);
    }
    const QColor foreground = m_selected ? UiStyle::primary(this) : UiStyle::secondary(this);
    const QFontMetrics metrics(font());
    const int blockHeight = symbolSize + lineSpacing + metrics.height();
    // At height 66 with a 37 px block this is 29 / 2 = 14, in whole pixels.
    const int top = (height() - blockHeight) / 2;

    const QPixmap symbol = IconProvider::pixmap(settingsTabSymbol(m_tab), symbolSize, foreground, devicePixelRatioF());
    painter.drawPixmap((width() - symbolSize) / 2, top, symbol);

    painter.setPen(foreground);
    painter.setFont(font());
    const QRect textRect(0, top + symbolSize + lineSpacing, width(), metrics.height());
    painter.drawText(textRect, Qt::AlignCenter, metrics.elidedText(text(), Qt::ElideRight, width()));
}
