/*
 * Turns a relative path into a file name under a root folder, first judging the text alone, then
 * following the symbolic links found on disk. Folders are made only after the existing part of the
 * path has proved to lie inside the root.
 */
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

// The added slash keeps siblings out: for root /data/files, /data/files2/a shares the prefix but
// is not inside.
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
    // Only whole segments count: "a..b" passes, while "a//b" and "a/" fail on an empty segment.
    return std::none_of(segments.cbegin(), segments.cend(), [](const QString& segment) {
        return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
    });
}

QString StoragePath::resolve(const QString& root, const QString& path, bool createFolders)
{
    if (!isValid(path))
        throw refused(path);
    const QString absoluteRoot = QFileInfo(root).absoluteFilePath();
    if (createFolders && !QDir().mkpath(absoluteRoot))
        throw CloudError::storage(CloudError::unavailable, QStringLiteral("The file store folder cannot be created."));
    const QString file = QDir(absoluteRoot).filePath(path);
    const QString parent = QFileInfo(file).absolutePath();
    // Empty while the root does not exist, as can happen without createFolders; there are then no
    // links below it to follow.
    const QString canonicalRoot = QFileInfo(absoluteRoot).canonicalFilePath();
    // Where the path leads is decided by the deepest part of it that is there already (a
    // link there can point anywhere): check that before a single folder is made under it.
    if (!canonicalRoot.isEmpty()) {
        QString existing = parent;
        // With only /r/a present, a/b/c.txt climbs from /r/a/b to /r/a. A dangling link does not
        // "exist", so isSymLink stops there and its empty canonical path is refused.
        while (
            existing.size() > absoluteRoot.size() && !QFileInfo(existing).exists() && !QFileInfo(existing).isSymLink())
            existing = QFileInfo(existing).absolutePath();
        const QString canonicalExisting = QFileInfo(existing).canonicalFilePath();
        if (canonicalExisting.isEmpty() || !isInside(canonicalRoot, canonicalExisting))
            throw refused(path);
    }
    if (createFolders && !QDir().mkpath(parent))
        throw CloudError::storage(CloudError::unavailable, QStringLiteral("A file store folder cannot be created."));
    const QFileInfo info(file);
    // The climb covered folders only; the last segment can itself be a link.
    if (info.isSymLink() && !isInside(canonicalRoot, info.canonicalFilePath()))
        throw refused(path);
    return file;
}

} // namespace cloud::local
