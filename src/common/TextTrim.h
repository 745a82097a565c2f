#pragma once

#include <QString>

// Trimming rules shared by the screens and the services, so that what a screen lets through
// is what the service stores. Nothing is lower-cased or normalised.
namespace TextTrim {

// Removes, at both ends, every Unicode space separator (the ideographic space U+3000 and
// no-break spaces included) and the tab. Line breaks stay: a name made of a line break is a name.
QString spacesAndTabs(const QString& text);

} // namespace TextTrim
