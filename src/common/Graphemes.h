#pragma once

#include <QList>
#include <QString>

// User-perceived characters (grapheme clusters): what limits, counters and "first N
// characters" cuts count, so an emoji or a flag is one character, never two or four.
namespace Graphemes {

// Offsets where a character ends, in order; the last one is text.size().
QList<qsizetype> boundaries(const QString& text);

int count(const QString& text);

// The first `n` characters of the text (the whole text when it is shorter).
QString first(const QString& text, int n);

} // namespace Graphemes
