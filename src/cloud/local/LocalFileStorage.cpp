#include "cloud/local/LocalFileStorage.h"

#include "cloud/CloudError.h"
#include "cloud/local/LocalBackend.h"
#include "cloud/local/StoragePath.h"

#include <QFile>
#include <QSaveFile>

namespace cloud::local {

namespace {

CloudError missing(const QString& path)
{
    return CloudError::storage(CloudError::notFound, QStringLiteral("Object \"%1\" does not exist.").arg(path));
}

} // namespace

LocalFileStorage::LocalFileStorage(std::shared_ptr<LocalBackend> backend)
    : m_backend(std::move(backend))
{
}

QString LocalFileStorage::fileFor(const QString& path, FileAccess access) const
{
    if (!m_backend->core().mayUseFile(m_backend->actor(), path, access))
        throw CloudError::storage(CloudError::permissionDenied,
                                  QStringLiteral("User is not authorized to perform the desired action."));
    return StoragePath::resolve(m_backend->filesDirectory(), path, access == FileAccess::write);
}

QCoro::Task<> LocalFileStorage::upload(QString path, QByteArray data, QString contentType)
{
    Q_UNUSED(contentType) // A file:// URL carries no content type; the bytes are stored as given.
    QSaveFile file(fileFor(path, FileAccess::write));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit())
        throw CloudError::storage(CloudError::unavailable, QStringLiteral("The file \"%1\" cannot be stored.").arg(path));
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
        throw CloudError::storage(CloudError::unavailable, QStringLiteral("The file \"%1\" cannot be deleted.").arg(path));
    co_return;
}

} // namespace cloud::local
