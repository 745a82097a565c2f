/*
 * Makes image files in memory or in a temporary folder and checks how TeamLogoFile reads, limits
 * and re-encodes them, and which addresses TeamLogoSource turns into a path inside the store. The
 * helpers at the top supply the inputs: smooth gradients, repeatable noise, a PNG with a forged
 * header and, where the library can encode one, a HEIC. The tests enter at different depths, with
 * bytes for the header and decoding checks and with a path for the checks on reading and on the
 * finished JPEG. The address tests build a small folder tree with a link leading out of the store
 * and point an in-memory service at it.
 */
#include "support/AppLogCapture.h"

#include "cloud/CloudServices.h"
#include "screens/team/TeamLogoFile.h"
#include "screens/team/TeamLogoSource.h"
#include "services/TeamLogoImage.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <libheif/heif.h>

// Reading a chosen logo file: formats, the limits checked before decoding, the JPEG that
// comes out, and which stored addresses the logo tile may load.
namespace {

using TeamLogoFile::Failure;

QImage gradient(int width, int height)
{
    // Dividing by width keeps the last column just under full red: at width 64, x = 63 gives 63 *
    // 255 / 64 = 251.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
    return image;
}

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run, so the size of the resulting JPEG does not
    // vary between runs.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Format_RGB32 expects the top byte to be ff, so only the lower 24 bits are random.
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

quint32 crc32(const QByteArray& bytes)
{
    // This is the CRC-32 that PNG uses, computed bit by bit: it starts with all bits set and is
    // inverted at the end.
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte such as 0xff would otherwise widen to
        // 0xffffffff and disturb the upper bits.
        crc ^= static_cast<quint8>(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(QByteArray& bytes, int offset, quint32 value)
{
    // The highest byte goes first, as PNG stores numbers: 8001 is 0x1f41 and becomes 00 00 1f 41.
    // The four bytes are overwritten in place, so they must already exist.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

// A real 1 x 1 PNG whose header claims width x height: decoding it would need gigabytes.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = encoded(gradient(1, 1), "PNG");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, then the CRC.
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    // The checksum covers the chunk type and its data, 4 + 13 = 17 bytes from offset 12, which
    // ends at 29 where the CRC sits. It must be computed after both sizes are written, or the file
    // could be refused as corrupt instead of too large.
    putBigEndian(png, 29, crc32(png.mid(12, 17)));
    return png;
}

// A small HEIC written with libheif's HEVC encoder; empty when this libheif has none.
QByteArray heic(int width, int height)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return {};
    }
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    // Rows may be padded, so the loops step from row to row by stride and not by width * 3.
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = pixels + y * stride + x * 3;
            px[0] = static_cast<uint8_t>(x * 255 / width);
            px[1] = static_cast<uint8_t>(y * 255 / height);
            px[2] = 128;
        }
    }
    heif_encoder_set_lossy_quality(encoder, 60);
    const heif_error error = heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    // This stays empty when encoding fails too, so callers treat that just like a missing encoder.
    QByteArray bytes;
    if (error.code == heif_error_Ok) {
        heif_writer writer;
        writer.writer_api_version = 1;
        // A lambda without captures converts to the C function pointer libheif wants, so the
        // target array travels through userdata. Appending keeps the result right even if the data
        // comes in several pieces.
        writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
            static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
            return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
        };
        heif_context_write(context, &writer, &bytes);
    }
    // The writer copied the data into bytes, so the libheif objects can be released before
    // returning.
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

class TeamLogoFileTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        // The local QFile closes on return, which flushes the data before the caller opens the
        // path. Writing to a name again replaces the old contents.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(TeamLogoFileTest, JpegAndPngAreScaledToFitTheLogoSize)
{
    struct Case {
        const char* format;
        QSize source;
        QSize expected;
    };
    // The longer side is brought down to 512 and smaller images are not enlarged. 1000 x 4000
    // shrinks by 512 / 4000 to 128 x 512. For 8000 x 10 the height would be 0.64, and it must come
    // out as 1, not 0.
    const Case cases[] = {
        { "JPEG", { 300, 200 }, { 300, 200 } },
        { "PNG", { 2048, 1024 }, { 512, 256 } },
        { "PNG", { 1000, 4000 }, { 128, 512 } },
        { "JPEG", { 8000, 10 }, { 512, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.source.width() << "x" << c.source.height());
        // The name has no extension, so the format has to be found from the contents.
        const QString path
            = write(QStringLiteral("logo"), encoded(gradient(c.source.width(), c.source.height()), c.format));
        const TeamLogoFile::Prepared prepared = TestUtils::await(TeamLogoFile::prepareAsync(path));
        ASSERT_EQ(prepared.failure, Failure::none);
        // Naming the format makes loading fail if the bytes are anything other than a JPEG.
        const QImage jpeg = QImage::fromData(prepared.jpeg, "JPEG");
        EXPECT_EQ(jpeg.size(), c.expected);
        EXPECT_EQ(prepared.size, c.expected);
    }
}

TEST_F(TeamLogoFileTest, HeicIsReadThroughLibheif)
{
    const QByteArray bytes = heic(64, 48);
    if (bytes.isEmpty())
        GTEST_SKIP() << "this libheif has no HEVC encoder to write the fixture";
    EXPECT_EQ(TeamLogoFile::headerSize(bytes), QSize(64, 48));
    const TeamLogoFile::Prepared prepared = TeamLogoFile::prepare(write(QStringLiteral("logo.heic"), bytes));
    ASSERT_EQ(prepared.failure, Failure::none);
    const QImage jpeg = QImage::fromData(prepared.jpeg, "JPEG");
    // The picture went through two lossy encoders, so two distant pixels are compared instead of
    // exact values. Their red started at 7 for x = 2 and 243 for x = 61.
    EXPECT_EQ(jpeg.size(), QSize(64, 48));
    // The gradient survives: red grows to the right.
    EXPECT_LT(qRed(jpeg.pixel(2, 24)), qRed(jpeg.pixel(61, 24)));
}

TEST_F(TeamLogoFileTest, OversizedHeadersAreRefusedBeforeDecoding)
{
    // A decoder would fail on (or choke on) these 1-pixel files; the header alone decides.
    EXPECT_EQ(TeamLogoFile::decode(pngClaiming(60000, 60000)).failure, Failure::imageTooLarge);
    // These two claim only 8001 pixels in total, so the length of one side, not the area, must
    // cause the refusal.
    EXPECT_EQ(TeamLogoFile::decode(pngClaiming(8001, 1)).failure, Failure::imageTooLarge);
    EXPECT_EQ(TeamLogoFile::decode(pngClaiming(1, 8001)).failure, Failure::imageTooLarge);
    // Real images at and past the limit.
    EXPECT_EQ(TeamLogoFile::decode(encoded(gradient(8000, 2), "PNG")).failure, Failure::none);
    EXPECT_EQ(TeamLogoFile::decode(encoded(gradient(8001, 2), "PNG")).failure, Failure::imageTooLarge);
    const QByteArray heicBytes = heic(16, 16);
    if (!heicBytes.isEmpty()) {
        EXPECT_EQ(TeamLogoFile::headerSize(heicBytes), QSize(16, 16));
    }
}

TEST_F(TeamLogoFileTest, FilesOverTwentyMegabytesAreNotRead)
{
    const QString path = write(QStringLiteral("big.png"), encoded(gradient(4, 4), "PNG"));
    QFile file(path);
    // Growing a valid PNG leaves its size as the only ground for refusal. Going back by one byte
    // afterwards cuts only padding.
    ASSERT_TRUE(file.resize(TeamLogoFile::maxFileBytes + 1));
    EXPECT_EQ(TeamLogoFile::read(path).failure, Failure::fileTooLarge);
    ASSERT_TRUE(file.resize(TeamLogoFile::maxFileBytes));
    // Exactly at the limit the file is read (and its trailing zeros do not hurt the PNG).
    EXPECT_EQ(TeamLogoFile::read(path).failure, Failure::none);
}

TEST_F(TeamLogoFileTest, UnreadableAndNonImageFilesSayWhy)
{
    EXPECT_EQ(TeamLogoFile::read(dir.filePath(QStringLiteral("missing.png"))).failure, Failure::unreadable);
    // A folder exists but cannot be read as a file, so it counts as unreadable, like a missing
    // path.
    EXPECT_EQ(TeamLogoFile::read(dir.path()).failure, Failure::unreadable);
    EXPECT_EQ(TeamLogoFile::read(write(QStringLiteral("notes.png"), "just text")).failure, Failure::notAnImage);
    // The first 20 bytes still begin like a JPEG but hold no picture, so recognising the format is
    // not enough to pass.
    EXPECT_EQ(
        TeamLogoFile::prepare(write(QStringLiteral("cut.jpg"), encoded(gradient(64, 64), "JPEG").left(20))).failure,
        Failure::notAnImage);
}

TEST_F(TeamLogoFileTest, TheEncodedLogoStaysWithinTheBudget)
{
    // Noise is the worst case for JPEG: the bytes must still fit, at a lower quality if needed.
    const QString path = write(QStringLiteral("noise.png"), encoded(noise(1600, 1600), "PNG"));
    const TeamLogoFile::Prepared prepared = TeamLogoFile::prepare(path);
    ASSERT_EQ(prepared.failure, Failure::none);
    EXPECT_LE(prepared.jpeg.size(), TeamLogoImage::defaultBudgetKilobytes * 1024);
    // The full 512 x 512 shows that the budget was not met by shrinking the picture further.
    EXPECT_EQ(QImage::fromData(prepared.jpeg, "JPEG").size(), QSize(512, 512));
}

class TeamLogoSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(dir.path()).mkpath(QStringLiteral("files/team_logos"));
        QDir(dir.path()).mkpath(QStringLiteral("files2"));
        // The files stay empty, since these tests concern where an address leads and not what the
        // file contains.
        for (const char* name : { "files/team_logos/T.jpg", "outside.jpg", "files2/T.jpg" }) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The link itself lies inside the store while its target lies outside, so checking the
        // link's own path would not be enough.
        ASSERT_TRUE(QFile::link(
            dir.filePath(QStringLiteral("outside.jpg")), dir.filePath(QStringLiteral("files/team_logos/link.jpg"))));
    }
    QString url(const QString& relative) const { return QUrl::fromLocalFile(dir.filePath(relative)).toString(); }

    QTemporaryDir dir;
};

TEST_F(TeamLogoSourceTest, OnlyFilesInsideTheStoreAreLoaded)
{
    cloud::local::LocalOptions options = cloud::CloudServices::testOptions();
    // The store's root must be set before the services are created from these options. It is the
    // files folder, which leaves outside.jpg and files2 beyond it.
    options.filesDirectory = dir.filePath(QStringLiteral("files"));
    const auto services = cloud::CloudServices::createInMemory(options);
    const TeamLogoSource source(&services->storage());
    const QString inside = url(QStringLiteral("files/team_logos/T.jpg"));
    // The accepted address comes back relative to the store's root. It also shows that the
    // refusals below do not come from a source that refuses everything.
    ASSERT_EQ(source.pathFor(inside), QStringLiteral("team_logos/T.jpg"));

    // Comparing the text with the root's path would not do: the address with .. starts with the
    // files folder yet leads to outside.jpg, and files2 begins with the same letters.
    const QString refused[] = {
        url(QStringLiteral("outside.jpg")),
        QStringLiteral("file://") + dir.path() + QStringLiteral("/files/../outside.jpg"),
        url(QStringLiteral("files/team_logos/link.jpg")), // a link out of the store
        url(QStringLiteral("files2/T.jpg")), // a sibling folder sharing the prefix
        url(QStringLiteral("files/team_logos/missing.jpg")),
        url(QStringLiteral("files")),
        QStringLiteral("file://evil.example.com") + dir.path() + QStringLiteral("/files/team_logos/T.jpg"),
        QStringLiteral("https://example.com/logo.jpg"),
        QStringLiteral("not a url at all"),
        QString(),
    };
    // The capture starts after the accepted address was resolved, so it covers just the refusals
    // in the loop.
    AppLogCapture log;
    for (const QString& address : refused) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(source.pathFor(address).has_value());
    }
    // The number of logged refusals must equal the number of addresses tried, so none may be
    // turned down silently or logged twice.
    EXPECT_EQ(log.countStartingWith(QStringLiteral("⚠️ チームロゴのアドレスを拒否: ")),
        int(std::size(refused)));
    // Without a store nothing is trusted.
    EXPECT_FALSE(TeamLogoSource().pathFor(inside).has_value());
}

} // namespace
