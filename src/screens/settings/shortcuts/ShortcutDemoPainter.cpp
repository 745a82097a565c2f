/*
 * Paints one still frame of the demo: a rounded backdrop with a mock chat window and, beside it, a
 * step panel. paint() derives both rectangles from the fixed sizes below and hands them to the two
 * halves, which read the model's flags to choose colours, offsets and the parts that appear. The
 * model is never changed here. Text is measured in the font it is drawn with, so a font has to be
 * set before its metrics are read.
 */
#include "screens/settings/shortcuts/ShortcutDemoPainter.h"

#include "screens/settings/shortcuts/ShortcutDemoModel.h"
#include "ui/IconProvider.h"
#include "ui/UiStyle.h"
#include "ui/UiText.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

constexpr qreal kPadding = 16;
constexpr qreal kWindowWidth = 220;
constexpr qreal kWindowHeight = 180;
constexpr qreal kPanelWidth = 140;
constexpr qreal kTitleBarHeight = 24;
// Tighter than the 8-point bubble padding and 10-point row spacing of the design: with the
// CJK fallback font's taller lines, those would push the reply out of the 180-point window.
constexpr qreal kBubblePadding = 6;
constexpr qreal kRowSpacing = 6;

// Replaces the alpha of a copy rather than multiplying it: a colour already at 0.5 comes back at
// 0.3 when 0.3 is asked for.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QPainterPath rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QString key(const char* japanese)
{
    return trKey(japanese);
}

} // namespace

// Keeps references to the painter, widget and model, so all three must outlive this object; the
// key name is copied.
ShortcutDemoPainter::ShortcutDemoPainter(
    QPainter& painter, const QWidget& widget, const ShortcutDemoModel& model, const QString& triggerKey)
    : m_p(painter)
    , m_widget(widget)
    , m_model(model)
    , m_triggerKey(triggerKey)
{
}

QSize ShortcutDemoPainter::preferredSize()
{
    // Three paddings across and two down: 48 + 220 + 140 = 408 wide, 32 + 180 = 212 high.
    return { static_cast<int>(kPadding * 3 + kWindowWidth + kPanelWidth),
        static_cast<int>(kPadding * 2 + kWindowHeight) };
}

QString ShortcutDemoPainter::replyText()
{
    return QStringLiteral("承知しました。火曜15時で問題ありません。");
}

void ShortcutDemoPainter::paint()
{
    m_p.setRenderHint(QPainter::Antialiasing);
    const QSize size = preferredSize();
    // Centred across but pinned to the top: in a widget 500 wide the left edge is at 46. Below 408
    // the offset turns negative and both sides are cut equally.
    const QRectF outer((m_widget.width() - size.width()) / 2.0, 0, size.width(), size.height());
    m_p.fillPath(rounded(outer, 12), withAlpha(m_widget.palette().color(QPalette::Window), 0.5));

    const QRectF window(outer.left() + kPadding, outer.top() + kPadding, kWindowWidth, kWindowHeight);
    paintChatWindow(window);
    paintStepPanel(QRectF(window.right() + kPadding, window.top(), kPanelWidth, kWindowHeight));
}

void ShortcutDemoPainter::paintSymbol(const QString& name, const QRectF& box, int size, const QColor& color)
{
    // The pixmap is made for the widget's pixel ratio, so it may hold more pixels than size;
    // drawing all of it into a size-by-size target brings it back to logical units.
    const QPixmap pixmap = IconProvider::pixmap(name, size, color, m_widget.devicePixelRatioF());
    const QRectF target(box.center().x() - size / 2.0, box.center().y() - size / 2.0, size, size);
    m_p.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

void ShortcutDemoPainter::paintChatWindow(const QRectF& window)
{
    const QPalette& palette = m_widget.palette();
    const QPainterPath shape = rounded(window, 8);
    m_p.save();
    // The fills below are plain rectangles; the clip rounds their corners and keeps a tall reply
    // from spilling out of the window.
    m_p.setClipPath(shape);
    m_p.fillRect(window, palette.color(QPalette::Base));

    const QRectF titleBar(window.left(), window.top(), window.width(), kTitleBarHeight);
    m_p.fillRect(titleBar, palette.color(QPalette::Window));
    const QColor lights[] = { UiStyle::red(), UiStyle::yellow(), UiStyle::green() };
    for (int i = 0; i < 3; ++i) {
        m_p.setPen(Qt::NoPen);
        m_p.setBrush(lights[i]);
        m_p.drawEllipse(QRectF(titleBar.left() + 8 + i * 16, titleBar.center().y() - 5, 10, 10));
    }
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2));
    m_p.setPen(UiStyle::secondary(&m_widget));
    m_p.drawText(titleBar, Qt::AlignCenter, key("チャット"));
    m_p.setPen(withAlpha(UiStyle::secondary(&m_widget), 0.3));
    m_p.drawLine(QPointF(window.left(), titleBar.bottom()), QPointF(window.right(), titleBar.bottom()));

    // What is left under the title bar and its line, 10 in on each side: 200 wide and 180 - 24 - 1
    // - 20 = 135 high.
    const QRectF area
        = QRectF(window.left(), titleBar.bottom() + 1, window.width(), window.bottom() - titleBar.bottom() - 1)
              .adjusted(10, 10, -10, -10);
    const qreal used = paintIncoming(area);
    if (m_model.showAIResponse)
        paintReply(area.adjusted(0, used + kRowSpacing, 0, 0));
    // The clip has to go before the outline is drawn: a stroke lies half outside its path, and
    // that half would be cut away.
    m_p.restore();

    m_p.setPen(QPen(withAlpha(UiStyle::secondary(&m_widget), 0.2), 1));
    m_p.setBrush(Qt::NoBrush);
    m_p.drawPath(shape);
}

// Returns the height used, from the top of the area to the bottom of the bubble, so that the reply
// can be placed under it whatever the fonts measure.
qreal ShortcutDemoPainter::paintIncoming(const QRectF& area)
{
    paintSymbol(QStringLiteral("person.circle.fill"), QRectF(area.left(), area.top(), 20, 20), 18, UiStyle::gray());
    const qreal left = area.left() + 26;
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2));
    m_p.setPen(UiStyle::secondary(&m_widget));
    const QString sender = key("山田さん");
    // Measured on the text itself: the CJK fallback font is taller than the font's own metrics.
    const qreal nameHeight = m_p.fontMetrics().boundingRect(QRect(0, 0, 1000, 100), Qt::AlignLeft, sender).height();
    m_p.drawText(QRectF(left, area.top(), area.right() - left, nameHeight), Qt::AlignLeft, sender);

    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption));
    const QString message = key("来週の会議の件ですが、火曜日の15時からでいかがでしょうか？");
    // Wrapped at the widest text the bubble allows, 200 - 26 - 12 = 162, with 1000 as ample
    // height. The bubble is then sized to the measured text.
    const QRectF textBounds = m_p.fontMetrics().boundingRect(
        QRectF(0, 0, area.right() - left - 2 * kBubblePadding, 1000).toRect(), Qt::TextWordWrap, message);
    const QRectF bubble(left, area.top() + nameHeight + 2, textBounds.width() + 2 * kBubblePadding,
        textBounds.height() + 2 * kBubblePadding);
    m_p.fillPath(rounded(bubble, 8), m_widget.palette().color(QPalette::AlternateBase));
    // Tinted over the bubble but under the text, which is drawn afterwards and keeps its full
    // colour.
    if (m_model.showSelection)
        m_p.fillPath(rounded(bubble, 8), withAlpha(UiStyle::blue(), 0.3));
    m_p.setPen(UiStyle::primary(&m_widget));
    m_p.drawText(
        bubble.adjusted(kBubblePadding, kBubblePadding, -kBubblePadding, -kBubblePadding), Qt::TextWordWrap, message);
    return bubble.bottom() - area.top();
}

// Laid out from the right: the icon column, a gap of 6, then label and bubble sharing one right
// edge, so the bubble widens leftwards as characters appear.
void ShortcutDemoPainter::paintReply(const QRectF& area)
{
    const qreal iconWidth = 20;
    const qreal right = area.right() - iconWidth - 6;
    const QColor blue = UiStyle::blue();

    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2));
    const QString label = key("AI生成");
    const QRect labelBounds = m_p.fontMetrics().boundingRect(QRect(0, 0, 1000, 100), Qt::AlignLeft, label);
    const qreal labelWidth = labelBounds.width();
    const qreal labelHeight = labelBounds.height();
    m_p.setPen(blue);
    m_p.drawText(QRectF(right - labelWidth, area.top(), labelWidth, labelHeight), Qt::AlignRight, label);
    paintSymbol(QStringLiteral("sparkles"), QRectF(right - labelWidth - 16, area.top(), 12, labelHeight), 10, blue);

    const QString full = replyText();
    const QString shown = full.left(m_model.visibleReplyLength(static_cast<int>(full.size())));
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption));
    // Before the first character the bubble is just its padding wide (12) but already one line
    // high, so it does not start out flat.
    const QRectF textBounds = shown.isEmpty()
        ? QRectF(0, 0, 0, m_p.fontMetrics().height())
        : QRectF(m_p.fontMetrics().boundingRect(
            QRectF(0, 0, right - area.left() - 2 * kBubblePadding, 1000).toRect(), Qt::TextWordWrap, shown));
    const QRectF bubble(right - textBounds.width() - 2 * kBubblePadding, area.top() + labelHeight + 2,
        textBounds.width() + 2 * kBubblePadding, textBounds.height() + 2 * kBubblePadding);
    m_p.fillPath(rounded(bubble, 8), withAlpha(blue, 0.15));
    m_p.setPen(UiStyle::primary(&m_widget));
    m_p.drawText(
        bubble.adjusted(kBubblePadding, kBubblePadding, -kBubblePadding, -kBubblePadding), Qt::TextWordWrap, shown);
    paintSymbol(QStringLiteral("cpu"), QRectF(area.right() - iconWidth, area.top(), iconWidth, 20), 18, blue);
}

void ShortcutDemoPainter::paintStepPanel(const QRectF& panel)
{
    const QString labels[]
        = { QStringLiteral("テキスト選択"), m_triggerKey + QStringLiteral("を2回"), QStringLiteral("AI生成完了!") };
    // Steps (3 x 18 + 2 x 6), key cap and dots (44 + 6 + 8), badge (about 24), 12 apart.
    const qreal contentHeight = 66 + 12 + 58 + 12 + 24;
    // The content adds up to 172 of the 180 available, so the steps start 4 below the top. The sum
    // must match the advances of y below (78, then 70).
    qreal y = panel.top() + (panel.height() - contentHeight) / 2;
    // Rows are 24 apart: an 18 badge and a gap of 6. The model counts steps from 1, so its step 0
    // highlights no row.
    for (int i = 0; i < 3; ++i)
        paintStep(QPointF(panel.left() + 16, y + i * 24), i + 1, labels[i], m_model.currentStep == i + 1);
    y += 66 + 12;

    const QRectF cap(panel.center().x() - 35, y, 70, 44);
    // Only the drawn cap sinks by 2; the dots are placed from the resting cap and stay still.
    paintKeyCap(cap.translated(0, m_model.keyPressed ? 2 : 0));
    const QColor off = withAlpha(UiStyle::secondary(&m_widget), 0.3);
    for (int i = 0; i < 2; ++i) {
        m_p.setPen(Qt::NoPen);
        m_p.setBrush(m_model.tapCount >= i + 1 ? UiStyle::blue() : off);
        m_p.drawEllipse(QRectF(panel.center().x() - 7 + i * 14 - 4, cap.bottom() + 6, 8, 8));
    }
    y += 58 + 12;
    // Drawn only while visible, but its place is always kept.
    if (m_model.showCopied)
        paintCopiedBadge(QPointF(panel.center().x(), y + 12));
}

void ShortcutDemoPainter::paintStep(const QPointF& origin, int number, const QString& label, bool active)
{
    const QColor secondary = UiStyle::secondary(&m_widget);
    const QRectF badge(origin.x(), origin.y(), 18, 18);
    m_p.setPen(Qt::NoPen);
    m_p.setBrush(active ? UiStyle::blue() : withAlpha(secondary, 0.3));
    m_p.drawEllipse(badge);
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2, QFont::Bold));
    m_p.setPen(active ? QColor(Qt::white) : secondary);
    m_p.drawText(
        badge, Qt::AlignCenter, QCoreApplication::translate("Quibly", QString::number(number).toUtf8().constData()));
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2));
    m_p.setPen(active ? UiStyle::primary(&m_widget) : secondary);
    m_p.drawText(QRectF(badge.right() + 6, badge.top(), 140, 18), Qt::AlignVCenter | Qt::AlignLeft, label);
}

void ShortcutDemoPainter::paintKeyCap(const QRectF& cap)
{
    const bool pressed = m_model.keyPressed;
    // A pressed cap arrives already moved down by 2, so its shadow of 1 ends where the resting
    // shadow of 3 does: the cap sinks while the shadow stays put.
    const qreal shadow = pressed ? 1 : 3;
    m_p.fillPath(rounded(cap.translated(0, shadow), 6), QColor(0, 0, 0, 40));
    m_p.fillPath(rounded(cap, 6), pressed ? UiStyle::blue() : m_widget.palette().color(QPalette::AlternateBase));

    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2));
    m_p.setPen(UiStyle::secondary(&m_widget));
    // Both line heights are needed before either line is drawn, to centre the pair, so each font
    // is set twice. Heights of 14 and 20 with the gap of 2 make 36, starting 18 above the middle.
    const qreal nameHeight = m_p.fontMetrics().height();
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::title3, QFont::Medium));
    const qreal symbolHeight = m_p.fontMetrics().height();
    const qreal top = cap.center().y() - (nameHeight + 2 + symbolHeight) / 2;
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2));
    m_p.drawText(QRectF(cap.left(), top, cap.width(), nameHeight), Qt::AlignCenter, m_triggerKey);
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::title3, QFont::Medium));
    m_p.setPen(UiStyle::primary(&m_widget));
    m_p.drawText(QRectF(cap.left(), top + nameHeight + 2, cap.width(), symbolHeight), Qt::AlignCenter, key("⌃"));
}

void ShortcutDemoPainter::paintCopiedBadge(const QPointF& centre)
{
    const QColor green = UiStyle::green();
    m_p.setFont(UiStyle::font(UiStyle::TextStyle::caption2));
    const QString text = key("コピー完了");
    const qreal textWidth = m_p.fontMetrics().horizontalAdvance(text);
    const qreal height = m_p.fontMetrics().height() + 12;
    // Icon 12, gap 4, the text, and 10 of padding at each end; the text therefore starts at 10 +
    // 12 + 4 = 26.
    const qreal width = 12 + 4 + textWidth + 20;
    const QRectF badge(centre.x() - width / 2, centre.y() - height / 2, width, height);
    m_p.fillPath(rounded(badge, height / 2), withAlpha(green, 0.15));
    paintSymbol(QStringLiteral("doc.on.clipboard.fill"), QRectF(badge.left() + 10, badge.top(), 12, height), 11, green);
    m_p.setPen(green);
    m_p.drawText(QRectF(badge.left() + 26, badge.top(), textWidth, height), Qt::AlignVCenter | Qt::AlignLeft, text);
}
