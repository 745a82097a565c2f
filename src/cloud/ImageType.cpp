#include "cloud/ImageType.h"

#include "cloud/CloudError.h"

namespace cloud::ImageType {

std::optional<QString> of(const QByteArray& bytes)
{
    // A JPEG opens with the start-of-image marker and the next marker's 0xFF; a PNG with its
    // eight-byte signature.
    static const QByteArray jpeg("\xFF\xD8\xFF", 3);
    static const QByteArray png("\x89PNG\r\n\x1A\n", 8);
    if (bytes.startsWith(jpeg))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith(png))
        return QStringLiteral("image/png");
    return std::nullopt;
}

QString require(const QByteArray& bytes)
{
    const std::optional<QString> type = of(bytes);
    if (!type)
        throw CloudError::storage(CloudError::invalidArgument, QStringLiteral("A logo must be a JPEG or PNG image."));
    return *type;
}

} // namespace cloud::ImageType
