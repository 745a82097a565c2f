/*
 * Builds a button out of a badge, an icon and a text label laid out in a row. The child labels
 * draw the content and let the mouse through, so the button itself receives hover and clicks and
 * paints only the tint behind them. Enter and leave events go through setHovered, which repaints
 * and signals; a click runs the stored action.
 */
#include "ui/tone/ToneOptionButton.h"

#include "ui/tone/ToneSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

QLabel* passiveLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The row is the button: clicks on its parts must reach it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

ToneOptionButton::ToneOptionButton(
    const QString& key, const QString& label, const QString& icon, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_key(key)
    , m_label(label)
    , m_icon(icon)
    , m_action(std::move(action))
{
    // The key makes the name distinct per row: key "A" gives "toneRow_A".
    setObjectName(QStringLiteral("toneRow_") + key);
    // Not drawn, since paintEvent paints no text; it gives the button a text for callers and
    // accessibility.
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Clicking a row leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);

    auto* badge = passiveLabel(key, this);
    badge->setObjectName(QStringLiteral("keyBadge"));
    badge->setFixedSize(28, 28);
    badge->setAlignment(Qt::AlignCenter);
    QFont badgeFont = font();
    badgeFont.setFamily(QStringLiteral("monospace"));
    // Lets font matching fall back to another fixed-width font when the named family is not found.
    badgeFont.setStyleHint(QFont::Monospace);
    badgeFont.setBold(true);
    badge->setFont(badgeFont);
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 6px;").arg(ToneSymbols::accentColor().name()));

    auto* iconLabel = passiveLabel(QString(), this);
    iconLabel->setFixedWidth(20);
    iconLabel->setAlignment(Qt::AlignCenter);
    ToneSymbols::setSymbol(iconLabel, icon, palette().color(QPalette::PlaceholderText));

    auto* text = passiveLabel(label, this);
    text->setObjectName(QStringLiteral("toneLabel"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(badge);
    row->addWidget(iconLabel);
    row->addWidget(text);
    row->addStretch(1);

    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void ToneOptionButton::paintEvent(QPaintEvent*)
{
    // The base class's paintEvent is pure virtual, so nothing is drawn here without hover; the
    // labels paint themselves.
    if (!m_isHovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor tint = ToneSymbols::accentColor();
    tint.setAlphaF(0.1f);
    painter.fillPath(path, tint);
}

void ToneOptionButton::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ToneOptionButton::leaveEvent(QEvent* event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void ToneOptionButton::setHovered(bool hovered)
{
    // A repeated value causes neither a repaint nor a signal.
    if (hovered == m_isHovered)
        return;
    // Stored before the signal, so a slot reading isHovered() sees the new value.
    m_isHovered = hovered;
    update();
    emit hoveredChanged(hovered);
}
