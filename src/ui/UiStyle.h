#pragma once

#include <QColor>
#include <QFont>

class QFrame;

class QWidget;

// Fonts and named colours shared by the screens, so that every screen draws a "caption" or a
// "blue" alike. Sizes are logical pixels.
namespace UiStyle {

enum class TextStyle { caption2, caption, footnote, subheadline, body, headline, title3, title2, title };

QFont font(TextStyle style);
QFont font(TextStyle style, QFont::Weight weight);
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The platform's named colours.
QColor blue();
QColor green();
QColor orange();
QColor red();
QColor purple();
QColor pink();
QColor yellow();
QColor indigo();
QColor gray();

// Hierarchical styles, taken from the widget's palette so that dark themes keep working.
QColor primary(const QWidget* widget);
QColor secondary(const QWidget* widget);
QColor tertiary(const QWidget* widget);

// Sets the text colour of a label, button or any widget that draws with its palette.
void setForeground(QWidget* widget, const QColor& color);
void setFont(QWidget* widget, TextStyle style);
void setFont(QWidget* widget, TextStyle style, QFont::Weight weight);

// The thin line between the rows of a grouped box.
QFrame* rowDivider(QWidget* parent);

} // namespace UiStyle
