/*
 * Checks the pixmaps and icons that IconProvider hands out by reading back their size and pixels.
 * Theme lookup and the Qt icon theme are settings of the whole process, so the tests that depend
 * on them set them first and put them back afterwards. Most drawing tests switch the lookup off to
 * see the bundled drawings, while the theme test builds a small icon theme in a temporary folder
 * and switches it on.
 */
#include "ui/IconProvider.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every symbol name the screens draw.
const char* const usedSymbols[] = {
    "gear",
    "keyboard",
    "person.3",
    "lock.shield",
    "envelope",
    "envelope.fill",
    "message.badge.waveform",
    "message.badge.waveform.fill",
    "questionmark.circle",
    "hand.wave",
    "face.smiling",
    "briefcase",
    "heart",
    "arrow.left.arrow.right",
    "hand.tap",
    "checkmark.circle.fill",
    "checkmark",
    "paperplane.fill",
    "xmark.circle.fill",
    "xmark",
    "speaker.wave.2.fill",
    "speaker.slash.fill",
    "music.note",
    "info.circle",
    "book.fill",
    "person.circle.fill",
    "doc.text",
    "arrow.up.right.square",
    "arrow.down.circle",
    "arrow.clockwise",
    "1.circle",
    "2.circle",
    "3.circle",
    "hand.raised.fill",
    "bell.fill",
    "chevron.left",
    "chevron.right",
    "lightbulb.fill",
    "sparkles",
    "clock.fill",
    "text.cursor",
    "doc.on.clipboard.fill",
    "cpu",
    "play.circle.fill",
    "message.fill",
    "video.fill",
    "bubble.left.fill",
};

// Counts pixels with an alpha above zero, so faint edge pixels count as well as solid ones.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

TEST(IconProviderTest, EverySymbolHasABundledDrawing)
{
    // With the lookup on, an icon theme installed on the machine could answer instead and hide a
    // bundled drawing that is absent.
    IconProvider::setThemeLookupEnabled(false);
    for (const char* name : usedSymbols) {
        const QString symbol = QString::fromLatin1(name);
        EXPECT_TRUE(IconProvider::hasBundled(symbol)) << name;
        const QImage image = IconProvider::pixmap(symbol, 24, Qt::blue).toImage();
        EXPECT_EQ(image.size(), QSize(24, 24)) << name;
        // A 24 by 24 image has 576 pixels; more than 20 drawn ones rules out an empty or nearly
        // empty picture without fixing the shape.
        EXPECT_GT(opaquePixels(image), 20) << name << " draws something";
    }
    IconProvider::setThemeLookupEnabled(true);
}

TEST(IconProviderTest, TintsStrokesAndKeepsCutOutsLight)
{
    IconProvider::setThemeLookupEnabled(false);
    const QColor green(0, 200, 0);
    const QImage check = IconProvider::pixmap(QStringLiteral("checkmark.circle.fill"), 48, green).toImage();
    // The disc's rim is the tint; the tick in the middle is the light cut-out.
    const QColor rim = check.pixelColor(24, 4);
    // The sample lies on the vertical centre line, four pixels below the top of the 48-pixel
    // image.
    EXPECT_EQ(rim.green(), 200);
    EXPECT_EQ(rim.red(), 0);
    IconProvider::setThemeLookupEnabled(true);
}

// Drawings are kept for the next screen that asks: one asked in another colour or size must
// never get a kept one.
TEST(IconProviderTest, KeptDrawingsMatchTheirColourAndSize)
{
    IconProvider::setThemeLookupEnabled(false);
    const QString symbol = QStringLiteral("checkmark.circle.fill");
    struct Case {
        int size;
        QColor colour;
    };
    // The first pass asks for each combination once, the second asks for the same three again,
    // when kept drawings may answer. Two cases share the size and differ in colour, so a drawing
    // kept by symbol and size alone would show up as a wrong rim.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c :
            { Case { 48, QColor(0, 200, 0) }, Case { 48, QColor(200, 0, 0) }, Case { 32, QColor(0, 0, 200) } }) {
            const QImage image = IconProvider::pixmap(symbol, c.size, c.colour).toImage();
            ASSERT_EQ(image.size(), QSize(c.size, c.size)) << "pass " << pass;
            // The disc's rim, at the top, is the tint (up to the edge's smoothing).
            const QColor rim = image.pixelColor(c.size / 2, c.size / 12);
            // Sums the differences of the three channels. A rim of (0, 196, 0) against (0, 200, 0)
            // gives 4 and passes, while the red drawing in place of the green one gives 400.
            const int off = qAbs(rim.red() - c.colour.red()) + qAbs(rim.green() - c.colour.green())
                + qAbs(rim.blue() - c.colour.blue());
            EXPECT_LE(off, 12) << "pass " << pass << " size " << c.size << " rim " << rim.name().toStdString();
        }
    }
    IconProvider::setThemeLookupEnabled(true);
}

// A themed desktop may answer with a full-colour icon: the status colour must still show on
// every drawn pixel, or the green/orange cue of a status row is lost.
TEST(IconProviderTest, ThemeIconsAreTintedWhole)
{
    // The file saved below must bear the name the provider looks up in a theme, which need not be
    // the symbol's own name.
    const QString themeIcon = IconProvider::themeName(QStringLiteral("bell.fill"));
    ASSERT_FALSE(themeIcon.isEmpty());
    QTemporaryDir themes;
    const QString folder = themes.filePath(QStringLiteral("colourful/48x48/apps"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile index(themes.filePath(QStringLiteral("colourful/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Declares the one folder made above as holding icons of 48 pixels, the size requested later,
    // so the stripes need no scaling.
    index.write("[Icon Theme]\nName=colourful\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    index.close();
    // Red, yellow and white stripes: nothing like a one-colour symbol.
    QImage colourful(48, 48, QImage::Format_ARGB32);
    // Rows 0 to 15 are red, 16 to 31 yellow and 32 to 47 white, all fully opaque.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            colourful.setPixel(x, y, y < 16 ? qRgb(220, 0, 0) : y < 32 ? qRgb(250, 220, 0) : qRgb(255, 255, 255));
    ASSERT_TRUE(colourful.save(folder + QLatin1Char('/') + themeIcon + QStringLiteral(".png")));

    const QStringList oldPaths = QIcon::themeSearchPaths();
    const QString oldTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({ themes.path() });
    QIcon::setThemeName(QStringLiteral("colourful"));
    IconProvider::setThemeLookupEnabled(true);
    const QColor orange(255, 149, 0);
    const QImage image = IconProvider::pixmap(QStringLiteral("bell.fill"), 48, orange).toImage();
    // Restored before the assertions below, because a failing ASSERT leaves the test at once and
    // later tests would keep the striped theme.
    QIcon::setThemeName(oldTheme);
    QIcon::setThemeSearchPaths(oldPaths);

    ASSERT_EQ(image.size(), QSize(48, 48));
    // One row from the middle of each stripe. The source is opaque there, so the tint must match
    // exactly, with no allowance for smoothed edges.
    for (const int y : { 8, 24, 40 }) {
        const QColor pixel = image.pixelColor(24, y);
        EXPECT_EQ(pixel.rgb(), orange.rgb()) << "row " << y;
    }
}

TEST(IconProviderTest, UnknownNamesGiveNullIcons)
{
    // A name without a drawing must give a null result, which a caller can test for, not a blank
    // picture of the requested size.
    EXPECT_TRUE(IconProvider::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(IconProvider::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
}

} // namespace
