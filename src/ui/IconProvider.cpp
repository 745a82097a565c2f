#include "ui/IconProvider.h"

#include <QLabel>

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

// The bundled icons live in a static library: naming the resource here makes sure the linker
// keeps it.
static void initBundledIcons()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

bool themeLookupEnabled = true;

const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names {
        { "gear", "preferences-system-symbolic" },
        { "accessibility", "preferences-desktop-accessibility" },
        { "keyboard", "input-keyboard-symbolic" },
        { "person.3", "system-users-symbolic" },
        { "lock.shield", "security-high-symbolic" },
        { "envelope", "mail-unread-symbolic" },
        { "envelope.fill", "mail-unread-symbolic" },
        { "questionmark.circle", "help-about-symbolic" },
        { "checkmark", "object-select-symbolic" },
        { "paperplane.fill", "mail-send-symbolic" },
        { "xmark", "window-close-symbolic" },
        { "xmark.circle.fill", "edit-clear-symbolic" },
        { "speaker.wave.2.fill", "audio-volume-high-symbolic" },
        { "speaker.slash.fill", "audio-volume-muted-symbolic" },
        { "music.note", "audio-x-generic-symbolic" },
        { "info.circle", "dialog-information-symbolic" },
        { "person.circle.fill", "avatar-default-symbolic" },
        { "doc.text", "text-x-generic-symbolic" },
        { "arrow.clockwise", "view-refresh-symbolic" },
        { "arrow.down.circle", "software-update-available-symbolic" },
        { "bell.fill", "preferences-system-notifications-symbolic" },
        { "chevron.left", "go-previous-symbolic" },
        { "chevron.right", "go-next-symbolic" },
        { "play.circle.fill", "media-playback-start-symbolic" },
        { "video.fill", "camera-video-symbolic" },
        { "clock.fill", "alarm-symbolic" },
    };
    return names;
}

QString bundledPath(const QString& symbolName)
{
    initBundledIcons();
    return QStringLiteral(":/quibly/icons/%1.svg").arg(symbolName);
}

// Dark pixels take the colour, light ones (the cut-outs of filled symbols) stay light; the
// alpha of the drawing is kept.
QImage colorize(QImage image, const QColor& color)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int alpha = qAlpha(px);
            if (alpha == 0)
                continue;
            const qreal light = qGray(px) / 255.0;
            const auto mix = [light](int tint) { return qRound(tint * (1.0 - light) + 255 * light); };
            const int a = alpha * color.alpha() / 255;
            line[x] = qRgba(mix(color.red()), mix(color.green()), mix(color.blue()), a);
        }
    }
    return image;
}

// Every drawn pixel takes the colour, keeping only its alpha: for theme icons, which may be
// drawn in any colours (full-colour icons, light symbolic ones for dark themes), so that a
// status colour always shows.
QImage tintWhole(QImage image, const QColor& color)
{
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

// Whether the desktop's theme has the symbol's icon. A lookup walks the theme's folders, and the
// first window asks for a dozen symbols, some several times: the answer is kept per theme.
// The desktop's theme as far as the icons go; a change of it draws the icons afresh.
QString themeKey()
{
    return QIcon::themeName() + QLatin1Char('|') + QIcon::themeSearchPaths().join(QLatin1Char(':'));
}

bool fromTheme(const QString& symbolName)
{
    const QString theme = IconProvider::themeName(symbolName);
    if (!themeLookupEnabled || theme.isEmpty())
        return false;
    static QHash<QString, bool> answers;
    const QString key = themeKey() + QLatin1Char('/') + theme;
    const auto known = answers.constFind(key);
    if (known != answers.cend())
        return *known;
    const bool found = QIcon::hasThemeIcon(theme);
    answers.insert(key, found);
    return found;
}

QString pixmapKey(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio)
{
    return QStringLiteral("quibly-symbol/%1/%2/%3/%4/%5/%6")
        .arg(themeLookupEnabled ? themeKey() : QString(), symbolName, QString::number(size),
            QString::number(color.rgba(), 16), QString::number(devicePixelRatio))
        .arg(themeLookupEnabled);
}

} // namespace

QIcon IconProvider::icon(const QString& symbolName)
{
    const QString path = bundledPath(symbolName);
    const QIcon bundled = QFile::exists(path) ? QIcon(path) : QIcon();
    if (fromTheme(symbolName))
        return QIcon::fromTheme(themeName(symbolName), bundled);
    return bundled;
}

QPixmap IconProvider::pixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio)
{
    // Drawn once per look: the screens ask for the same symbols each time they are built.
    const QString key = pixmapKey(symbolName, size, color, devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QIcon source = icon(symbolName);
    if (source.isNull())
        return {};
    const int pixels = qRound(size * devicePixelRatio);
    QImage image = source.pixmap(pixels, pixels).toImage();
    // A theme may hand back a smaller size than asked; draw it centred on the full square.
    if (image.width() != pixels || image.height() != pixels) {
        QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.drawImage((pixels - image.width()) / 2, (pixels - image.height()) / 2, image);
        painter.end();
        image = canvas;
    }
    QPixmap result = QPixmap::fromImage(fromTheme(symbolName) ? tintWhole(image, color) : colorize(image, color));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QString IconProvider::themeName(const QString& symbolName)
{
    return themeNames().value(symbolName);
}

bool IconProvider::hasBundled(const QString& symbolName)
{
    return QFile::exists(bundledPath(symbolName));
}

void IconProvider::setThemeLookupEnabled(bool enabled)
{
    themeLookupEnabled = enabled;
}

QLabel* IconProvider::symbolLabel(const QString& symbolName, int size, const QColor& color, QWidget* parent, int width)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap(symbolName, size, color, parent->devicePixelRatioF()));
    if (width > 0) {
        label->setFixedWidth(width);
        label->setAlignment(Qt::AlignCenter);
    }
    return label;
}
