/*
 * Turns picked image bytes into JPEG logo bytes in two calls: decode yields an image, then
 * prepareLogoData shrinks it and encodes it at falling qualities until it fits the budget. Scaling
 * happens once and each encoding starts from that same drawn image, so quality losses do not add
 * up. Failures come back as an empty optional.
 */
#include "services/TeamLogoImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace TeamLogoImage {

namespace {

std::optional<QByteArray> encodeJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QImage drawScaled(const QImage& source, const QSize& target)
{
    QImage scaled(target, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    // Source mode copies the pixels together with their alpha instead of blending them over the
    // cleared target.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(1.0);
    painter.drawImage(QRect(QPoint(0, 0), target), source, source.rect());
    painter.end();
    return scaled;
}

} // namespace

std::optional<QImage> decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so targetSize sees the sides as they are
    // displayed.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

QSize targetSize(const QSize& source)
{
    const int w = source.width();
    const int h = source.height();
    if (w <= maxSide && h <= maxSide)
        return source;
    // The tighter side decides: 2000x1000 gives min(0.256, 0.512) and so 512x256. At 5000x2 the
    // height rounds to 0, which the lower bound lifts to 1.
    const double scale = std::min(double(maxSide) / w, double(maxSide) / h);
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

QList<int> qualitySteps()
{
    // Stepped in floating point from 0.8 down by 0.1 while at least 0.3: the sixth value lies
    // just above 0.3 and is tried, the seventh (about 0.2) ends the steps.
    QList<int> steps;
    for (double quality = 0.8; quality >= 0.3; quality -= 0.1)
        steps.append(int(std::lround(quality * 100)));
    return steps;
}

std::optional<QByteArray> prepareLogoData(const QImage& image, int budgetKilobytes, int* encodings)
{
    if (encodings)
        *encodings = 0;
    if (image.isNull())
        return std::nullopt;
    const QImage drawn = drawScaled(image, targetSize(image.size()));
    if (drawn.isNull())
        return std::nullopt;

    // Widened before multiplying; the default 500 gives 512000 bytes.
    const qsizetype limit = qsizetype(budgetKilobytes) * 1024;
    std::optional<QByteArray> result;
    for (int quality : qualitySteps()) {
        result = encodeJpeg(drawn, quality);
        if (encodings)
            ++*encodings;
        // A failed encoding does not end the loop; the next lower quality is still tried.
        if (result && result->size() <= limit)
            return result;
    }
    return result;
}

} // namespace TeamLogoImage
