/*
 * Maps text styles to fonts and supplies fixed and palette-based colours. Both font() overloads
 * end in systemFont, which changes only size and weight of the application font, so the family
 * stays the application's. The hierarchical colours start from one palette lookup and differ only
 * in alpha.
 */
#include "ui/UiStyle.h"

#include <QApplication>
#include <QFrame>
#include <QPalette>
#include <QWidget>

namespace {

int pixelSize(UiStyle::TextStyle style)
{
    using UiStyle::TextStyle;
    switch (style) {
    case TextStyle::caption2:
        return 10;
    case TextStyle::caption:
        return 11;
    case TextStyle::footnote:
        return 11;
    case TextStyle::subheadline:
        return 12;
    case TextStyle::body:
        return 13;
    case TextStyle::headline:
        return 13;
    case TextStyle::title3:
        return 15;
    case TextStyle::title2:
        return 17;
    case TextStyle::title:
        return 22;
    }
    // Reached only by a value outside the enumeration, which then gets the body size.
    return 13;
}

QColor textColor(const QWidget* widget)
{
    // Without a widget the application's palette decides, so null is allowed here.
    return widget ? widget->palette().color(QPalette::WindowText) : QApplication::palette().color(QPalette::WindowText);
}

} // namespace

namespace UiStyle {

QFont systemFont(int size, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}

QFont font(TextStyle style)
{
    // Headline and body are both 13 pixels; the weight alone tells them apart.
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    return systemFont(pixelSize(style), weight);
}

QColor blue()
{
    return QColor(0x00, 0x7A, 0xFF);
}
QColor green()
{
    return QColor(0x28, 0xA7, 0x45);
}
QColor orange()
{
    return QColor(0xFF, 0x95, 0x00);
}
QColor red()
{
    return QColor(0xFF, 0x3B, 0x30);
}
QColor purple()
{
    return QColor(0xAF, 0x52, 0xDE);
}
QColor pink()
{
    return QColor(0xFF, 0x2D, 0x55);
}
QColor yellow()
{
    return QColor(0xFF, 0xCC, 0x00);
}
QColor indigo()
{
    return QColor(0x58, 0x56, 0xD6);
}
QColor gray()
{
    return QColor(0x8E, 0x8E, 0x93);
}

QColor primary(const QWidget* widget)
{
    return textColor(widget);
}

QColor secondary(const QWidget* widget)
{
    QColor c = textColor(widget);
    // Replaces the alpha of the palette colour rather than scaling it. The result is a plain
    // value, so a caller that keeps it does not follow a later palette change.
    c.setAlphaF(0.55f);
    return c;
}

QColor tertiary(const QWidget* widget)
{
    QColor c = textColor(widget);
    c.setAlphaF(0.3f);
    return c;
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    // Which role is read depends on the widget: labels use WindowText, input fields Text, push
    // buttons ButtonText. Setting a role without a colour group covers active, inactive and
    // disabled alike, so a disabled widget shows this colour too.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(role, color);
    widget->setPalette(p);
}

void setFont(QWidget* widget, TextStyle style)
{
    widget->setFont(font(style));
}

void setFont(QWidget* widget, TextStyle style, QFont::Weight weight)
{
    widget->setFont(font(style, weight));
}

QFrame* rowDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(midlight);"));
    return line;
}

} // namespace UiStyle
