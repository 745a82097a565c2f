/*
 * Looks a symbol name up in a small fixed table and shows it on a label, as an icon of the desktop
 * theme if there is one, otherwise as a coloured text glyph.
 */
#include "ui/tone/ToneSymbols.h"

#include <QIcon>
#include <QLabel>

namespace {

struct Symbol {
    const char* name;
    const char* themeIcon;
    const char* glyph;
};

// Theme names first; the glyphs keep the rows readable on desktops without an icon theme.
constexpr Symbol kSymbols[] = {
    { "hand.wave", "face-wink", "☝" },
    { "face.smiling", "face-smile", "☺" },
    { "briefcase", "applications-office", "▤" },
    { "heart", "emblem-favorite", "♥" },
    { "text.alignleft", "format-justify-left", "☰" },
    { "text.bubble", "mail-message-new", "✉" },
};

} // namespace

namespace ToneSymbols {

QColor accentColor()
{
    return QColor(0x00, 0x7A, 0xFF);
}

// Takes the first entry with that name; a name that is not in the table leaves the label
// unchanged. The colour applies to the glyph only: "heart" gives the theme's emblem-favorite icon
// in its own colours, or ♥ in #007aff when called with accentColor().
void setSymbol(QLabel* label, const QString& symbol, const QColor& glyphColor)
{
    for (const Symbol& candidate : kSymbols) {
        if (symbol != QLatin1String(candidate.name))
            continue;
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(candidate.themeIcon));
        if (!icon.isNull()) {
            label->setPixmap(icon.pixmap(16, 16));
        } else {
            label->setText(QString::fromUtf8(candidate.glyph));
            label->setStyleSheet(QStringLiteral("color: %1;").arg(glyphColor.name()));
        }
        return;
    }
}

} // namespace ToneSymbols
