/*
 * Turns the settings into a working store back end, either PostgreSQL or one SQLite database with
 * a files folder. The constructor prepares the database or folder, then laneFactory() returns a
 * callable that builds a lane's stores each time it runs and wraps them in LaneServices. The hash
 * slots, the session cache and the SQLite announcer are held by shared pointer and captured by the
 * factories, so lanes built separately still share them. startChangeFeed() ties the other end
 * together: on PostgreSQL the feed's callbacks clear the cache and inform the notifier and mail
 * worker, on SQLite the announcer learns its notifier.
 */
#include "server/http/ServerStores.h"

#include "cloud/local/SqliteStore.h"
#include "server/http/ServerFunctions.h"
#include "server/mail/ChargedPasswordResets.h"
#include "server/mail/PgEmailVerifications.h"
#include "server/mail/PgMailOutbox.h"
#include "server/mail/PgPasswordResets.h"
#include "server/store/AnnouncingAccountStore.h"
#include "server/store/DirectoryFileStore.h"
#include "server/store/PgAccountStore.h"
#include "server/store/PgAccountUsage.h"
#include "server/store/PgConnection.h"
#include "server/store/PgDocumentStore.h"
#include "server/store/PgEmailVerificationStore.h"
#include "server/store/PgFileStoreAdapter.h"
#include "server/store/PgIdempotencyStore.h"
#include "server/store/PgSchema.h"
#include "server/store/SqliteAccountUsage.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace server {

// Lanes may run before the notifier is named: what they end before is announced to nobody, as
// no listener can be open yet.
struct ServerStores::SessionAnnouncer {
    void announce(const QString& uid)
    {
        // Held through the publish as well, so startChangeFeed() cannot set the pointer between
        // the test and the call. Nothing resets the pointer to null, so the notifier must outlive
        // the lanes that may still announce.
        std::lock_guard lock(mutex);
        if (notifier)
            notifier->publishSessionChange(uid);
    }
    std::mutex mutex;
    ChangeNotifier* notifier = nullptr;
};

namespace {

// One lane's connection and the stores over it.
struct PgLane {
    // The stores all work over the one connection, directly or through another store:
    // chargedResets wraps resets and outbox, which themselves use accounts, documents and
    // connection.
    PgLane(const std::string& url, const PgConnection::Timeouts& timeouts, FeedTransport transport,
        const QString& publicUrl, const MailRateLimit& mailLimits, const VerificationMailLimit& verificationLimit,
        int resetsPerHour, int maxSessionsPerAccount)
        : connection(url, timeouts)
        , documents(connection, transport)
        , accounts(connection)
        , files(connection)
        , fileAdapter(files)
        , resets(accounts, documents, publicUrl, resetsPerHour)
        , verificationStore(connection)
        , verifications(verificationStore, documents, publicUrl, verificationLimit)
        , outbox(connection)
        , chargedResets(resets, outbox, mailLimits)
        , idempotency(connection)
        , usage(connection)
    {
        accounts.setMaxSessionsPerAccount(maxSessionsPerAccount);
    }
    // Members are built in this order and destroyed in reverse. The connection must stay first,
    // and a store must stay below those it is given by reference.
    PgConnection connection;
    PgDocumentStore documents;
    PgAccountStore accounts;
    PgFileStore files;
    PgFileStoreAdapter fileAdapter;
    PgPasswordResets resets;
    PgEmailVerificationStore verificationStore;
    PgEmailVerifications verifications;
    PgMailOutbox outbox;
    ChargedPasswordResets chargedResets;
    PgIdempotencyStore idempotency;
    PgAccountUsage usage;
};

// The developer store's one connection and what counts and announces over it.
struct SqliteLane {
    SqliteLane(const QString& path, AnnouncingAccountStore::Announce announce)
        : store(path)
        , accounts(store, std::move(announce))
        , usage(store, [] { return QDateTime::currentDateTimeUtc(); })
    {
    }
    // Declared before the two members that refer to it, so it is built first and destroyed last.
    cloud::local::SqliteStore store;
    AnnouncingAccountStore accounts;
    SqliteAccountUsage usage;
};

// Both kinds of storage end here, so limits set here apply to either. Without a session cache, as
// on SQLite, options.sessions stays null.
std::unique_ptr<LaneServices> makeLane(StoreSet stores, const ServerSettings& settings,
    std::shared_ptr<cloud::local::HashSlots> hashSlots, std::shared_ptr<SessionCache> sessions = nullptr)
{
    LaneServices::Options options;
    options.hashSlots = std::move(hashSlots);
    options.sessions = std::move(sessions);
    options.maxDocumentBytes = settings.limits.maxDocumentBytes;
    options.passwordCost = settings.passwordCost;
    options.accessMode = settings.accessMode;
    options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    options.batchLimits.maxBatchBytes = qint64(settings.limits.maxBatchBytes);
    // The same value the PostgreSQL lanes give their connection as statement timeout, so one
    // setting bounds both a statement and a batch.
    options.batchLimits.maxBatchTime = settings.limits.statementTimeout;
    options.batchLimits.maxDocumentFields = settings.limits.maxDocumentFields;
    options.batchLimits.maxDocumentDepth = settings.limits.maxDocumentDepth;
    auto lane = std::make_unique<LaneServices>(std::move(stores), options);
    // Has to follow the construction of the lane, because the functions are registered with that
    // lane's own file and account stores.
    registerServerFunctions(lane->functions(), lane->files(), lane->accountStore());
    return lane;
}

// Sets the lifetime alone: the cache keeps its default of 20000 entries, and its null clock makes
// it read the steady clock.
SessionCache::Options sessionCacheOptions(const ServerSettings& settings)
{
    SessionCache::Options options;
    options.lifetime = settings.limits.sessionCacheLifetime;
    return options;
}

} // namespace

ServerStores::ServerStores(const ServerSettings& settings)
    : m_settings(settings)
    , m_hashSlots(std::make_shared<cloud::local::HashSlots>(settings.limits.hashSlots, settings.limits.hashQueue))
    , m_sessions(std::make_shared<SessionCache>(sessionCacheOptions(settings)))
    , m_announcer(std::make_shared<SessionAnnouncer>())
{
    if (settings.storage == ServerSettings::Storage::postgres) {
        // This connection lives for the length of the lambda; lanes open their own later. The
        // transport is stored here, before postgresLanes() copies it into a factory and
        // startChangeFeed() hands it to the feed, which is how the two come to agree.
        settings.databaseWait.run([this, &settings] {
            PgConnection connection(settings.databaseUrl.toStdString());
            PgSchema::migrate(connection);
            m_feedTransport = PgChangeFeed::chooseTransport(connection);
        });
        // m_files stays null on PostgreSQL, where a lane's files go through its own
        // PgFileStoreAdapter.
        return;
    }
    QString filesDirectory = settings.filesDirectory;
    // An in-memory database has no folder of its own to put files beside. QTemporaryDir deletes
    // its directory when destroyed, so the uploads vanish with this object, as the database does
    // with its connection.
    if (filesDirectory.isEmpty() && settings.sqlitePath == QLatin1String(":memory:")) {
        m_temporaryFiles = std::make_unique<QTemporaryDir>();
        filesDirectory = m_temporaryFiles->path();
    } else if (filesDirectory.isEmpty()) {
        // With a database at "/srv/app/data.db" and no folder given, uploads go to
        // "/srv/app/files". A relative path is first resolved against the working directory.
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
    // A plain pointer: the file store still belongs to this object, which must outlive the lanes.
    // The settings are copied, so the factory needs nothing else from it.
    FileStore* files = m_files.get();
    const ServerSettings settings = m_settings;
    return [files, settings, hashSlots = m_hashSlots, announcer = m_announcer]() {
        auto lane = std::make_shared<SqliteLane>(
            settings.sqlitePath, [announcer](const QString& uid) { announcer->announce(uid); });
        // The set holds bare pointers into the lane, so the lane itself goes in last as a shared
        // pointer. It would otherwise be destroyed when the factory returns, leaving those
        // pointers dangling.
        StoreSet stores { &lane->store, &lane->accounts, files, nullptr, {}, lane };
        stores.usage = &lane->usage;
        // Sessions whose time is up, and those of accounts disabled by the operator's command
        // (another process), end here and are announced: their listeners close.
        stores.endExpiredSessions = [store = &lane->store, announcer] {
            // The cut-off passed on is one session lifetime before now, on the same lifetime
            // constant the PostgreSQL account store defines.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (const QString& uid : store->endSessions(now - PgAccountStore::sessionLifetimeMs))
                announcer->announce(uid);
        };
        // No session cache is passed: there is no change feed on SQLite to tell it when to forget.
        return makeLane(std::move(stores), settings, hashSlots);
    };
}

BackendPool::Factory ServerStores::postgresLanes() const
{
    const ServerSettings settings = m_settings;
    return [settings, hashSlots = m_hashSlots, sessions = m_sessions, transport = m_feedTransport]() {
        const MailRateLimit limits = settings.mailLimits();
        // Lanes run with the lock and statement timeouts from the limits, whereas the
        // constructor's migration connection is opened without passing these.
        auto lane = std::make_shared<PgLane>(settings.databaseUrl.toStdString(),
            PgConnection::Timeouts { settings.limits.lockTimeout, settings.limits.statementTimeout }, transport,
            settings.publicUrl, limits, settings.verificationMailLimit, settings.limits.resetsPerAccountPerHour,
            settings.limits.maxSessionsPerAccount);
        StoreSet stores { &lane->documents, &lane->accounts, &lane->fileAdapter, nullptr, {}, lane };
        stores.idempotency = &lane->idempotency;
        stores.storedDocuments = &lane->documents;
        stores.usage = &lane->usage;
        stores.endExpiredSessions = [accounts = &lane->accounts] { accounts->endExpiredSessions(); };
        // Mail documents are composed and counted with a relay or without: a relay set later
        // sends what waits in the outbox.
        stores.chargeMail = [outbox = &lane->outbox, limits](const QList<MailCharge>& mails,
                                PgMailOutbox::Overflow overflow) { return outbox->charge(mails, limits, overflow); };
        // The lane builds its reset and verification objects either way, but without a relay they
        // are not put in the set.
        if (settings.mailRelay) {
            stores.resets = &lane->chargedResets;
            stores.verifications = &lane->verifications;
            // Verification links count against the same hourly limits as every other mail.
            lane->verifications.setCharge(
                [outbox = &lane->outbox, limits](const MailCharge& charge, PgMailOutbox::Overflow overflow) {
                    // The single charge goes in as a list of one, so its answer is the one at
                    // index 0. The outbox is captured by plain pointer because a shared pointer to
                    // the lane, stored inside the lane's own member, would keep the lane alive
                    // forever.
                    return outbox->charge({ charge }, limits, overflow).value(0);
                });
            // Only where an address can be confirmed may an unconfirmed account expire.
            lane->accounts.setUnverifiedLifetime(qint64(settings.unverifiedAccountLifetime.count()) * 1000);
        }
        return makeLane(std::move(stores), settings, hashSlots, sessions);
    };
}

std::unique_ptr<PgChangeFeed> ServerStores::startChangeFeed(ChangeNotifier& notifier, MailWorker* mail) const
{
    if (m_settings.storage != ServerSettings::Storage::postgres) {
        // The lock pairs with the one in announce(), since lanes may already be running. From here
        // on, the sessions they end reach the notifier.
        std::lock_guard lock(m_announcer->mutex);
        m_announcer->notifier = &notifier;
        return nullptr;
    }
    auto feed = std::make_unique<PgChangeFeed>(
        m_settings.databaseUrl.toStdString(), m_feedTransport,
        [&notifier, mail](const ChangeNotice& notice) {
            notifier.publish({ { notice.collection, notice.id } });
            // The worker is optional, and a notice is passed on whatever its collection, leaving
            // the choice to the worker.
            if (mail)
                mail->notice(notice);
        },
        // Listening (again): whatever changed while the feed was away must be read again, mail
        // queued meanwhile included (decoding the log starts a moment after the server), and
        // sessions may have ended unheard.
        [&notifier, mail, sessions = m_sessions] {
            // Emptied before anything is published, so a listener that reacts at once cannot have
            // its session confirmed from an entry older than the gap.
            sessions->forgetAll();
            notifier.publishSessionChange({});
            notifier.publish({ DocumentKey {} });
            if (mail)
                mail->wake();
        },
        // Forgotten first: the listeners that check their session next must not find it here.
        [&notifier, sessions = m_sessions](const QString& accountId) {
            sessions->forgetAccount(accountId);
            notifier.publishSessionChange(accountId);
        });
    // Until this call the cache has no listening test and neither finds nor remembers anything.
    // The cache keeps a plain pointer to the feed, whose ownership goes to the caller, and asks it
    // on each lookup; this is why the feed must outlive the lanes.
    m_sessions->setListening([feed = feed.get()] { return feed->isListening(); });
    return feed;
}

std::unique_ptr<MailWorker> ServerStores::startMailWorker() const
{
    // Both conditions matter: a relay configured alongside SQLite still yields no worker.
    if (!m_settings.mailRelay || m_settings.storage != ServerSettings::Storage::postgres)
        return nullptr;
    MailWorker::Options options;
    // The worker counts its lease in milliseconds, so the default of 300 seconds becomes 300000.
    options.leaseMs = std::chrono::milliseconds(m_settings.mailLease).count();
    return std::make_unique<MailWorker>(m_settings.databaseUrl.toStdString(), *m_settings.mailRelay, options);
}

} // namespace server
