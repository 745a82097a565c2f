#pragma once

#include <QColor>
#include <QString>

class QLabel;

// The look the tone panel and its rows share. Its own file so that the panel and its rows do
// not include each other.
namespace ToneSymbols {

QColor accentColor();
// Shows a symbol name as the desktop theme's icon, or as a text glyph when the theme lacks it.
void setSymbol(QLabel* label, const QString& symbol, const QColor& glyphColor);

} // namespace ToneSymbols
