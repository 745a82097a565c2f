/*
 * Stores, serves and deletes files below the backend's files folder. Each operation on a storage
 * path first goes through fileFor(), which checks the access rules for the current actor and then
 * resolves the path to a file on disk. Failures are thrown as CloudError and surface when the task
 * is awaited. pathForUrl() goes the other way and turns a URL made by downloadUrl() back into a
 * storage path.
 */
#include "cloud/local/LocalFileStorage.h"

#include "cloud/CloudError.h"
#include "cloud/ImageType.h"
#include "cloud/local/LocalBackend.h"
#include "cloud/local/StoragePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace cloud::local {

namespace {

CloudError missing(const QString& path)
{
    return CloudError::storage(CloudError::notFound, QStringLiteral("Object \"%1\" does not exist.").arg(path));
}

CloudError unreadable(const QString& path)
{
    return CloudError::storage(CloudError::unavailable, QStringLiteral("The file \"%1\" cannot be read.").arg(path));
}

} // namespace

LocalFileStorage::LocalFileStorage(std::shared_ptr<LocalBackend> backend)
    : m_backend(std::move(backend))
{
}

QString LocalFileStorage::fileFor(const QString& path, FileAccess access) const
{
    // Asked before the disk is looked at, so a caller without access gets permissionDenied whether
    // or not the file exists.
    if (!m_backend->core().mayUseFile(m_backend->actor(), path, access))
        throw CloudError::storage(
            CloudError::permissionDenied, QStringLiteral("User is not authorized to perform the desired action."));
    return StoragePath::resolve(m_backend->filesDirectory(), path, access == FileAccess::write);
}

QCoro::Task<> LocalFileStorage::upload(QString path, QByteArray data, QString contentType)
{
    // A file:// URL carries no content type: what the bytes are is all that counts, as on the server.
    Q_UNUSED(contentType)
    const QString target = fileFor(path, FileAccess::write);
    // Size and image type are checked before the target is opened, so a rejected upload leaves a
    // stored file as it was.
    if (data.size() > ImageType::maxUploadBytes)
        throw CloudError::storage(CloudError::resourceExhausted,
            QStringLiteral("The file is larger than %1 bytes.").arg(ImageType::maxUploadBytes));
    ImageType::require(data);
    // QSaveFile writes to a temporary file and replaces the target only in commit(); if an earlier
    // step fails, the old content stays.
    QSaveFile file(target);
    // The permissions are set before commit(), so the file already has them when it appears under
    // its final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit())
        throw CloudError::storage(
            CloudError::unavailable, QStringLiteral("The file \"%1\" cannot be stored.").arg(path));
    co_return;
}

QCoro::Task<QUrl> LocalFileStorage::downloadUrl(QString path)
{
    const QString file = fileFor(path, FileAccess::read);
    if (!QFile::exists(file))
        throw missing(path);
    co_return QUrl::fromLocalFile(file);
}

QCoro::Task<> LocalFileStorage::deleteFile(QString path)
{
    const QString file = fileFor(path, FileAccess::remove);
    if (!QFile::exists(file))
        throw missing(path);
    if (!QFile::remove(file))
        throw CloudError::storage(
            CloudError::unavailable, QStringLiteral("The file \"%1\" cannot be deleted.").arg(path));
    co_return;
}

QByteArray LocalFileStorage::read(const QString& path, qint64 maxBytes) const
{
    QFile file(fileFor(path, FileAccess::read));
    // Tested separately so that a missing file is reported as notFound and one that cannot be
    // opened as unavailable.
    if (!file.exists())
        throw missing(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(path);
    // One byte past the limit tells a larger file apart without holding all of it.
    QByteArray bytes = file.read(maxBytes + 1);
    // A failed read can return fewer bytes, so the error is checked before the length is trusted.
    if (file.error() != QFileDevice::NoError)
        throw unreadable(path);
    // With maxBytes 10, a 10-byte file yields 10 bytes and passes; a 500-byte file yields 11 and
    // is refused.
    if (bytes.size() > maxBytes)
        throw CloudError::storage(CloudError::resourceExhausted,
            QStringLiteral("The file \"%1\" is larger than %2 bytes.").arg(path).arg(maxBytes));
    return bytes;
}

QCoro::Task<QByteArray> LocalFileStorage::download(QString path, qint64 maxBytes)
{
    QByteArray bytes = read(path, maxBytes);
    co_return bytes;
}

std::optional<QString> LocalFileStorage::pathForUrl(const QString& url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    // Only the plain form downloadUrl() makes: no host, port, user, query or fragment.
    if (!parsed.isValid() || !parsed.isLocalFile() || !parsed.host().isEmpty() || parsed.port() != -1
        || !parsed.userInfo().isEmpty() || parsed.hasQuery() || parsed.hasFragment())
        return std::nullopt;
    // Both sides canonical, so that neither ".." nor a symbolic link leads out of the folder.
    const QString root = QFileInfo(m_backend->filesDirectory()).canonicalFilePath();
    // Empty when the file does not exist, so such a URL gives nullopt below.
    const QString file = QFileInfo(parsed.toLocalFile()).canonicalFilePath();
    // The added slash keeps out siblings: with root /data/files, /data/files2/a.png would
    // otherwise match.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    // With root /data/files, the file /data/files/a/b.png becomes a/b.png.
    const QString path = QDir(root).relativeFilePath(file);
    if (!StoragePath::isValid(path))
        return std::nullopt;
    return path;
}

} // namespace cloud::local
