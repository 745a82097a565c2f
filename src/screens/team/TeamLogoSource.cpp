#include "screens/team/TeamLogoSource.h"

#include "cloud/CloudServices.h"
#include "cloud/local/LocalBackend.h"
#include "common/AppLog.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <exception>

namespace {

void logRefusal(const QString& logoURL)
{
    appLog(QStringLiteral("⚠️ チームロゴのアドレスを拒否: ") + logoURL.left(200));
}

} // namespace

TeamLogoSource::TeamLogoSource(QString storeFolder)
    : m_storeFolder(std::move(storeFolder))
{
}

TeamLogoSource TeamLogoSource::shared()
{
    try {
        if (const cloud::local::LocalBackend* backend = cloud::CloudServices::shared().localBackend())
            return TeamLogoSource(backend->filesDirectory());
    } catch (const std::exception&) {
        // No backend could be opened: nothing is trusted.
    }
    return TeamLogoSource();
}

std::optional<QString> TeamLogoSource::fileFor(const QString& logoURL) const
{
    const QUrl url(logoURL, QUrl::StrictMode);
    if (m_storeFolder.isEmpty() || !url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) {
        logRefusal(logoURL);
        return std::nullopt;
    }
    // Both sides canonical, so that neither ".." nor a symbolic link leads out of the store.
    const QString root = QFileInfo(m_storeFolder).canonicalFilePath();
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/'))) {
        logRefusal(logoURL);
        return std::nullopt;
    }
    return file;
}
