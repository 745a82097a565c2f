// Scaling and compressing a chosen image into the team logo's JPEG.

#include "services/TeamLogoImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRandomGenerator>

namespace {

// The fixed seed gives the same pixels on each run. Noise has hardly any smooth areas, so it
// compresses badly as JPEG, which the test with the tiny size limit relies on.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Format_RGB32 expects 0xff in the top byte of a pixel, so the OR overwrites the random
        // bits there.
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST(TeamLogoImage, ScalesDownToFitAndNeverEnlarges)
{
    // The longer side is brought down to 512 and the other follows in proportion: 1000x4000
    // shrinks by 512/4000, giving 128x512. For 513x100 the height works out at about 99.8 and
    // becomes 100, so it is rounded, not cut off. For 1x5000 the width would be about 0.1 and is
    // held at 1.
    const QList<std::pair<QSize, QSize>> cases = {
        { QSize(300, 200), QSize(300, 200) },
        { QSize(2048, 1024), QSize(512, 256) },
        { QSize(1000, 4000), QSize(128, 512) },
        { QSize(512, 512), QSize(512, 512) },
        { QSize(513, 100), QSize(512, 100) },
        { QSize(1, 5000), QSize(1, 512) },
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(TeamLogoImage::targetSize(source), expected) << source.width() << "x" << source.height();
}

TEST(TeamLogoImage, SixQualitySteps)
{
    EXPECT_EQ(TeamLogoImage::qualitySteps(), (QList<int> { 80, 70, 60, 50, 40, 30 }));
}

TEST(TeamLogoImage, ImageThatFitsIsEncodedOnceAtItsOwnSize)
{
    int encodings = 0;
    const std::optional<QByteArray> jpeg = TeamLogoImage::prepareLogoData(noise(300, 200), 500, &encodings);
    ASSERT_TRUE(jpeg);
    // One encoding means that the first quality step already met the limit, so no lower step was
    // tried.
    EXPECT_EQ(encodings, 1);
    const std::optional<QImage> back = TeamLogoImage::decode(*jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), QSize(300, 200));
    EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
}

TEST(TeamLogoImage, ImageTooLargeEvenAtLowestQualityIsStillReturned)
{
    int encodings = 0;
    const std::optional<QByteArray> jpeg = TeamLogoImage::prepareLogoData(noise(2048, 1024), 1, &encodings);
    ASSERT_TRUE(jpeg);
    // Six encodings match the six quality steps: none meets the limit of 1, and the result is
    // still above 1024 bytes.
    EXPECT_EQ(encodings, 6);
    EXPECT_GT(jpeg->size(), 1024);
    EXPECT_EQ(TeamLogoImage::decode(*jpeg)->size(), QSize(512, 256));
}

TEST(TeamLogoImage, DecodesPngAndJpegAndRefusesOtherBytes)
{
    EXPECT_EQ(TeamLogoImage::decode(encoded(noise(20, 10), "PNG"))->size(), QSize(20, 10));
    EXPECT_EQ(TeamLogoImage::decode(encoded(noise(20, 10), "JPEG"))->size(), QSize(20, 10));
    EXPECT_FALSE(TeamLogoImage::decode(QByteArray("not an image")));
    // A null image has nothing to encode, so the result is an empty optional.
    EXPECT_FALSE(TeamLogoImage::prepareLogoData(QImage()));
}
