/*
 * Keeps each object as two files, the data and a companion holding its content type, and turns a
 * failed write into a CloudError. Each public method takes the mutex for its whole run, so within
 * this object a get() cannot pair the data of one put() with the type of another.
 */
#include "server/store/DirectoryFileStore.h"

#include "cloud/CloudError.h"
#include "cloud/local/StoragePath.h"

#include <QFile>
#include <QSaveFile>

namespace server {

namespace {

const QString typeSuffix = QStringLiteral(".content-type");

bool writeFile(const QString& file, const QByteArray& data)
{
    QSaveFile out(file);
    // QSaveFile writes to a temporary file that commit() renames into place: if an earlier step
    // fails, the old file stays as it was. The permissions are set before the rename, so the new
    // content appears under its name already restricted.
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size()
        && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && out.commit();
}

// The content-type companions are not objects of their own.
QString fileFor(const QString& root, const QString& path, bool createFolders)
{
    // For example "a.png.content-type" would be the companion of "a.png".
    if (path.endsWith(typeSuffix))
        throw cloud::CloudError::storage(
            cloud::CloudError::invalidArgument, QStringLiteral("Invalid storage path \"%1\".").arg(path));
    return cloud::local::StoragePath::resolve(root, path, createFolders);
}

} // namespace

DirectoryFileStore::DirectoryFileStore(QString root)
    : m_root(std::move(root))
{
}

void DirectoryFileStore::put(const QString& path, const QByteArray& data, const QString& contentType)
{
    QMutexLocker lock(&m_mutex);
    const QString file = fileFor(m_root, path, true);
    if (!writeFile(file, data) || !writeFile(file + typeSuffix, contentType.toUtf8()))
        throw cloud::CloudError::storage(
            cloud::CloudError::unavailable, QStringLiteral("The file \"%1\" cannot be stored.").arg(path));
}

std::optional<FileContent> DirectoryFileStore::get(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    const QString name = fileFor(m_root, path, false);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    FileContent stored { file.readAll(), QStringLiteral("application/octet-stream") };
    QFile type(name + typeSuffix);
    // Without a readable companion the generic type set above stays.
    if (type.open(QIODevice::ReadOnly))
        stored.contentType = QString::fromUtf8(type.readAll());
    return stored;
}

bool DirectoryFileStore::exists(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    return QFile::exists(fileFor(m_root, path, false));
}

bool DirectoryFileStore::remove(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    const QString file = fileFor(m_root, path, false);
    // This result is ignored, as the companion may be absent; the caller learns whether the data
    // file was removed.
    QFile::remove(file + typeSuffix);
    return QFile::remove(file);
}

} // namespace server
