/*
 * Turns image files or bytes into size-limited images, and a chosen file further into the JPEG for
 * upload. Control runs as a chain: prepare() calls read(), read() calls decode(), and the first
 * step that fails hands its Failure up unchanged. The cheap checks of disk size and header size
 * come before the costly work, and both limits are tested again on what was really read and
 * decoded. The two coroutines only move this chain onto a pool thread.
 */
#include "screens/team/TeamLogoFile.h"

#include "screens/team/HeicDecoder.h"
#include "services/TeamLogoImage.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace TeamLogoFile {

namespace {

// Qt keeps this limit for the whole process, and decode() can run on several pool threads at once,
// so it is set a single time under call_once.
void applyAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(allocationLimitMegabytes); });
}

// Each side is tested on its own and the limit is inclusive: 8000 x 8000 passes, 8001 x 10 does
// not.
bool fitsLimits(const QSize& size)
{
    return size.width() <= maxPixelSide && size.height() <= maxPixelSide;
}

} // namespace

QSize headerSize(const QByteArray& bytes)
{
    if (HeicDecoder::isHeif(bytes))
        return HeicDecoder::imageSize(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // size() asks the format plugin without decoding the pixels. A format that cannot tell gives
    // an invalid size, which decode() reports as notAnImage.
    QImageReader reader(&buffer);
    return reader.size();
}

Decoded decode(const QByteArray& bytes)
{
    applyAllocationLimit();
    const QSize size = headerSize(bytes);
    if (!size.isValid() || size.isEmpty())
        return { QImage(), Failure::notAnImage };
    if (!fitsLimits(size))
        return { QImage(), Failure::imageTooLarge };
    QImage image;
    if (HeicDecoder::isHeif(bytes)) {
        image = HeicDecoder::decode(bytes);
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Applies the stored orientation. A quarter turn swaps width and height, which cannot
        // upset the check below because both sides share one limit.
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (image.isNull())
        return { QImage(), Failure::notAnImage };
    // A header can understate what the decoder produced (a multi-image HEIF, a lying header).
    if (!fitsLimits(image.size()))
        return { QImage(), Failure::imageTooLarge };
    return { image, Failure::none };
}

Decoded read(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return { QImage(), Failure::unreadable };
    if (info.size() > maxFileBytes)
        return { QImage(), Failure::fileTooLarge };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { QImage(), Failure::unreadable };
    // Read at most one byte past the limit: the file may have grown since the check.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return { QImage(), Failure::unreadable };
    // The extra byte arrived, so the file holds more than 20,971,520 bytes whatever info.size()
    // said.
    if (bytes.size() > maxFileBytes)
        return { QImage(), Failure::fileTooLarge };
    return decode(bytes);
}

Prepared prepare(const QString& path)
{
    const Decoded decoded = read(path);
    if (decoded.failure != Failure::none)
        return { QByteArray(), QSize(), decoded.failure };
    const std::optional<QByteArray> jpeg = TeamLogoImage::prepareLogoData(decoded.image);
    if (!jpeg)
        return { QByteArray(), QSize(), Failure::conversionFailed };
    return { *jpeg, TeamLogoImage::targetSize(decoded.image.size()), Failure::none };
}

// WORKAROUND: the result goes through a local: `co_return co_await future;` corrupted the
// heap with GCC 12 (malloc aborts in the tests).
QCoro::Task<Decoded> decodeAsync(QByteArray bytes)
{
    // The lambda holds its own (implicitly shared) copy of the bytes, so the pool thread does not
    // depend on the coroutine's frame.
    QFuture<Decoded> future = QtConcurrent::run([bytes] { return decode(bytes); });
    Decoded decoded = co_await future;
    co_return decoded;
}

QCoro::Task<Prepared> prepareAsync(QString path)
{
    QFuture<Prepared> future = QtConcurrent::run([path] { return prepare(path); });
    Prepared prepared = co_await future;
    co_return prepared;
}

QString failureText(Failure failure)
{
    // Plain Japanese in every interface language, as the box's other failure texts.
    switch (failure) {
    case Failure::none:
        return {};
    case Failure::unreadable:
        return QStringLiteral("ファイルの読み込みに失敗しました");
    case Failure::fileTooLarge:
        return QStringLiteral("画像ファイルが大きすぎます（20 MB まで）");
    case Failure::imageTooLarge:
        return QStringLiteral("画像のサイズが大きすぎます（8000×8000 ピクセルまで）");
    case Failure::notAnImage:
        return QStringLiteral("画像ファイルを読み込めませんでした");
    case Failure::conversionFailed:
        return QStringLiteral("画像の変換に失敗しました");
    }
    return {};
}

} // namespace TeamLogoFile
