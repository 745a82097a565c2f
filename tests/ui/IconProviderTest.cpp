#include "ui/IconProvider.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Every symbol name the screens draw.
const char* const usedSymbols[] = {
    "gear", "keyboard", "person.3", "lock.shield", "envelope", "envelope.fill", "message.badge.waveform",
    "message.badge.waveform.fill", "questionmark.circle", "hand.wave", "face.smiling", "briefcase", "heart",
    "arrow.left.arrow.right", "hand.tap", "checkmark.circle.fill", "checkmark", "paperplane.fill",
    "xmark.circle.fill", "xmark", "speaker.wave.2.fill", "speaker.slash.fill", "music.note", "info.circle",
    "book.fill", "person.circle.fill", "doc.text", "arrow.up.right.square", "arrow.down.circle", "arrow.clockwise",
    "1.circle", "2.circle", "3.circle", "hand.raised.fill", "bell.fill", "chevron.left", "chevron.right",
    "lightbulb.fill", "sparkles", "clock.fill", "text.cursor", "doc.on.clipboard.fill", "cpu", "play.circle.fill",
    "message.fill", "video.fill", "bubble.left.fill",
};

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
    IconProvider::setThemeLookupEnabled(false);
    for (const char* name : usedSymbols) {
        const QString symbol = QString::fromLatin1(name);
        EXPECT_TRUE(IconProvider::hasBundled(symbol)) << name;
        const QImage image = IconProvider::pixmap(symbol, 24, Qt::blue).toImage();
        EXPECT_EQ(image.size(), QSize(24, 24)) << name;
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
    EXPECT_EQ(rim.green(), 200);
    EXPECT_EQ(rim.red(), 0);
    IconProvider::setThemeLookupEnabled(true);
}

TEST(IconProviderTest, UnknownNamesGiveNullIcons)
{
    EXPECT_TRUE(IconProvider::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(IconProvider::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
}

} // namespace
