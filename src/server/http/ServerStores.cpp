#include "server/http/ServerStores.h"

#include "cloud/local/SqliteStore.h"
#include "server/http/DirectoryFileStore.h"
#include "server/http/ServerFunctions.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace server {

ServerStores::ServerStores(const ServerSettings& settings)
    : m_settings(settings)
{
    if (settings.storage != ServerSettings::Storage::sqlite)
        throw std::runtime_error("This build of quibly-server has no PostgreSQL store; use --sqlite.");
    QString filesDirectory = settings.filesDirectory;
    if (filesDirectory.isEmpty() && settings.sqlitePath == QLatin1String(":memory:")) {
        m_temporaryFiles = std::make_unique<QTemporaryDir>();
        filesDirectory = m_temporaryFiles->path();
    } else if (filesDirectory.isEmpty()) {
        filesDirectory = QFileInfo(settings.sqlitePath).absoluteDir().filePath(QStringLiteral("files"));
    }
    m_files = std::make_unique<DirectoryFileStore>(filesDirectory);
}

ServerStores::~ServerStores() = default;

int ServerStores::lanes() const
{
    return m_settings.storage == ServerSettings::Storage::sqlite ? 1 : m_settings.backendThreads;
}

BackendPool::Factory ServerStores::laneFactory() const
{
    FileStore* files = m_files.get();
    const ServerSettings settings = m_settings;
    return [files, settings]() {
        auto store = std::make_shared<cloud::local::SqliteStore>(settings.sqlitePath);
        LaneServices::Options options;
        options.maxDocumentBytes = settings.limits.maxDocumentBytes;
        options.passwordCost = settings.passwordCost;
        options.clock = [] { return QDateTime::currentDateTimeUtc(); };
        auto lane = std::make_unique<LaneServices>(StoreSet{store.get(), store.get(), files, store}, options);
        registerServerFunctions(lane->functions(), lane->files());
        return lane;
    };
}

} // namespace server
