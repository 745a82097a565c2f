/*
 * Lets logos be fetched only through the file store: pathFor() has the store translate an address
 * into one of its paths, and download() fetches such a path with a size cap. Without a store each
 * address is refused and a download throws.
 */
#include "screens/team/TeamLogoSource.h"

#include "cloud/CloudError.h"
#include "cloud/CloudServices.h"
#include "common/AppLog.h"
#include "screens/team/TeamLogoFile.h"

#include <exception>

TeamLogoSource::TeamLogoSource(cloud::FileStorage* storage)
    : m_storage(storage)
{
}

TeamLogoSource TeamLogoSource::shared()
{
    try {
        return TeamLogoSource(&cloud::CloudServices::shared().storage());
    } catch (const std::exception&) {
        // No backend could be opened: nothing is trusted.
    }
    return TeamLogoSource();
}

std::optional<QString> TeamLogoSource::pathFor(const QString& logoURL) const
{
    std::optional<QString> path;
    if (m_storage)
        path = m_storage->pathForUrl(logoURL);
    if (!path)
        appLog(QStringLiteral("⚠️ チームロゴのアドレスを拒否: ") + logoURL.left(200));
    return path;
}

QCoro::Task<QByteArray> TeamLogoSource::download(QString path) const
{
    if (!m_storage)
        throw cloud::CloudError::storage(cloud::CloudError::permissionDenied, QStringLiteral("No file store."));
    // From here on the coroutine uses only its own frame, so nothing reads the source object after
    // the suspension.
    cloud::FileStorage* storage = m_storage;
    QByteArray bytes = co_await storage->download(path, TeamLogoFile::maxFileBytes);
    co_return bytes;
}
