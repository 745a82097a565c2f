#include "server/http/ServerStores.h"

#include "cloud/local/SqliteStore.h"
#include "server/http/ServerFunctions.h"
#include "server/mail/PgMailOutbox.h"
#include "server/mail/PgPasswordResets.h"
#include "server/store/DirectoryFileStore.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgConnection.h"
#include "server/store/PgDocumentStore.h"
#include "server/store/PgFileStoreAdapter.h"
#include "server/store/PgSchema.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace server {

namespace {

// One lane's connection and the stores over it.
struct PgLane {
    PgLane(const std::string& url, const QString& publicUrl, int resetsPerHour)
        : connection(url)
        , documents(connection)
        , accounts(connection)
        , files(connection)
        , fileAdapter(files)
        , resets(accounts, documents, publicUrl, resetsPerHour)
        , outbox(connection)
    {
    }
    PgConnection connection;
    PgDocumentStore documents;
    PgAccountStore accounts;
    PgFileStore files;
    PgFileStoreAdapter fileAdapter;
    PgPasswordResets resets;
    PgMailOutbox outbox;
};

std::unique_ptr<LaneServices> makeLane(
    StoreSet stores, const ServerSettings& settings, std::shared_ptr<cloud::local::HashSlots> hashSlots)
{
    LaneServices::Options options;
    options.hashSlots = std::move(hashSlots);
    options.maxDocumentBytes = settings.limits.maxDocumentBytes;
    options.passwordCost = settings.passwordCost;
    options.accessMode = settings.accessMode;
    options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    auto lane = std::make_unique<LaneServices>(std::move(stores), options);
    registerServerFunctions(lane->functions(), lane->files());
    return lane;
}

} // namespace

ServerStores::ServerStores(const ServerSettings& settings)
    : m_settings(settings)
    , m_hashSlots(std::make_shared<cloud::local::HashSlots>(settings.limits.hashSlots, settings.limits.hashQueue))
{
    if (settings.storage == ServerSettings::Storage::postgres) {
        PgConnection connection(settings.databaseUrl.toStdString());
        PgSchema::migrate(connection);
        return;
    }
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
    return m_settings.storage == ServerSettings::Storage::postgres ? postgresLanes() : sqliteLanes();
}

BackendPool::Factory ServerStores::sqliteLanes() const
{
    FileStore* files = m_files.get();
    const ServerSettings settings = m_settings;
    return [files, settings, hashSlots = m_hashSlots]() {
        auto store = std::make_shared<cloud::local::SqliteStore>(settings.sqlitePath);
        return makeLane(StoreSet { store.get(), store.get(), files, nullptr, {}, store }, settings, hashSlots);
    };
}

BackendPool::Factory ServerStores::postgresLanes() const
{
    const ServerSettings settings = m_settings;
    return [settings, hashSlots = m_hashSlots]() {
        auto lane = std::make_shared<PgLane>(
            settings.databaseUrl.toStdString(), settings.publicUrl, settings.limits.resetsPerAccountPerHour);
        StoreSet stores { &lane->documents, &lane->accounts, &lane->fileAdapter, nullptr, {}, lane };
        if (settings.mailRelay) {
            stores.resets = &lane->resets;
            const MailRateLimit limit { settings.mailPerTeamPerHour };
            stores.admitMail = [outbox = &lane->outbox, limit](
                                   const QString& team, int adding) { outbox->admit(team, adding, limit); };
        }
        return makeLane(std::move(stores), settings, hashSlots);
    };
}

std::unique_ptr<PgChangeFeed> ServerStores::startChangeFeed(ChangeNotifier& notifier, MailWorker* mail) const
{
    if (m_settings.storage != ServerSettings::Storage::postgres)
        return nullptr;
    return std::make_unique<PgChangeFeed>(
        m_settings.databaseUrl.toStdString(),
        [&notifier, mail](const ChangeNotice& notice) {
            notifier.publish({ { notice.collection, notice.id } });
            if (mail)
                mail->notice(notice);
        },
        // Listening (again): whatever changed while the feed was away must be read again.
        [&notifier] { notifier.publish({ DocumentKey {} }); });
}

std::unique_ptr<MailWorker> ServerStores::startMailWorker() const
{
    if (!m_settings.mailRelay || m_settings.storage != ServerSettings::Storage::postgres)
        return nullptr;
    return std::make_unique<MailWorker>(m_settings.databaseUrl.toStdString(), *m_settings.mailRelay);
}

} // namespace server
