#pragma once

#include <QString>

// Text rules the screens share. None of them lower-cases or normalises anything.
namespace TextRules {

// User-perceived characters (extended grapheme clusters): "👍🏽" and "e\u0301" are one each.
int graphemeCount(const QString& text);

// Removes, at both ends, every Unicode space separator (the ideographic space U+3000 and
// no-break spaces included) and the tab. Line breaks stay: a name may not be trimmed of them.
QString trimSpacesAndTabs(const QString& text);

// Removes white space and line breaks at both ends (space separators, tab, line feed, carriage
// return, vertical tab, form feed, next line, line and paragraph separators).
QString trimWhitespaceAndNewlines(const QString& text);

// Nothing left after trimWhitespaceAndNewlines.
bool isBlank(const QString& text);

} // namespace TextRules
