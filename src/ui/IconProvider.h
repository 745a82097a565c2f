#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

// Icons by the symbol names the screens are written with ("gear", "checkmark.circle.fill").
// The desktop's icon theme answers first (its freedesktop "-symbolic" icon, where one fits);
// otherwise a bundled SVG of the same name is used, so no screen is ever without its icon.
class IconProvider final {
public:
    // The icon for a symbol name; a null icon only for a name nobody bundles.
    static QIcon icon(const QString& symbolName);

    // The symbol drawn at `size` x `size` logical pixels in one colour (monochrome symbols
    // take the colour; the white cut-outs of the ".fill" symbols stay white).
    static QPixmap pixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio = 1.0);

    // A label showing the symbol, centred in `width` logical pixels when a width is given.
    static QLabel* symbolLabel(
        const QString& symbolName, int size, const QColor& color, QWidget* parent, int width = 0);

    // The freedesktop theme name tried first for a symbol, or an empty text when none fits.
    static QString themeName(const QString& symbolName);

    // True when a bundled SVG exists for the symbol name.
    static bool hasBundled(const QString& symbolName);

    // Tests and screenshots ask for the bundled drawings only, so that the result does not
    // depend on the desktop's theme.
    static void setThemeLookupEnabled(bool enabled);
};
