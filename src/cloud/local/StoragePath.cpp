#include "cloud/local/StoragePath.h"

#include "cloud/CloudError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace cloud::local {

namespace {

CloudError refused(const QString& path)
{
    return CloudError::storage(CloudError::invalidArgument, QStringLiteral("Invalid storage path \"%1\".").arg(path));
}

bool isInside(const QString& canonicalRoot, const QString& canonicalPath)
{
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

} // namespace

bool StoragePath::isValid(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(0)))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    return std::none_of(segments.cbegin(), segments.cend(), [](const QString& segment) {
        return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
    });
}

QString StoragePath::resolve(const QString& root, const QString& path, bool createFolders)
{
    if (!isValid(path))
        throw refused(path);
    QDir rootDir(root);
    if (createFolders && !rootDir.mkpath(QStringLiteral(".")))
        throw CloudError::storage(CloudError::unavailable, QStringLiteral("The file store folder cannot be created."));
    const QString file = rootDir.filePath(path);
    const QString parent = QFileInfo(file).absolutePath();
    if (createFolders && !QDir().mkpath(parent))
        throw CloudError::storage(CloudError::unavailable, QStringLiteral("A file store folder cannot be created."));
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    // A parent that does not exist yet cannot lead anywhere else.
    if (!canonicalParent.isEmpty() && !isInside(canonicalRoot, canonicalParent))
        throw refused(path);
    const QFileInfo info(file);
    if (info.isSymLink() && !isInside(canonicalRoot, info.canonicalFilePath()))
        throw refused(path);
    return file;
}

} // namespace cloud::local
