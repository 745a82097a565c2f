#pragma once

#include "cloud/local/HashSlots.h"
#include "server/http/BackendPool.h"
#include "server/http/ChangeNotifier.h"
#include "server/http/ServerSettings.h"
#include "server/http/SessionCache.h"
#include "server/mail/MailWorker.h"
#include "server/store/FileStore.h"
#include "server/store/PgChangeFeed.h"

#include <QTemporaryDir>

#include <memory>

namespace server {

// The stores the settings choose, and the factory that gives each backend lane its own
// connection to them.
class ServerStores final {
public:
    // Connects to the database once and brings its schema up to date (PostgreSQL), or prepares
    // the files folder (SQLite). Throws CloudError or std::runtime_error when that fails.
    explicit ServerStores(const ServerSettings& settings);
    ~ServerStores();

    BackendPool::Factory laneFactory() const;
    // The embedded SQLite store is one connection: one lane.
    int lanes() const;
    // Whether startChangeFeed() reports this instance's own commits as well.
    bool hasChangeFeed() const { return m_settings.storage == ServerSettings::Storage::postgres; }
    // How the change feed hears of commits (PostgreSQL only).
    FeedTransport feedTransport() const { return m_feedTransport; }

    // Publishes every change other instances commit (PostgreSQL; null for SQLite, where this
    // instance is the only writer and tells `notifier` itself of the sessions its lanes end). The feed must be
    // destroyed before the notifier and `mail`; `mail`, when given, hears of every new "mail" document. The feed must
    // outlive the lanes (QuiblyServer::stop() first): they ask it whether the session cache may be used.
    std::unique_ptr<PgChangeFeed> startChangeFeed(ChangeNotifier& notifier, MailWorker* mail = nullptr) const;
    // The delivery worker when the settings name a relay (PostgreSQL only); null otherwise.
    std::unique_ptr<MailWorker> startMailWorker() const;
    // The sessions every lane checked lately; used while the change feed listens.
    SessionCache& sessions() const { return *m_sessions; }
    // Where every lane computes its password hashes.
    cloud::local::HashSlots& hashSlots() const { return *m_hashSlots; }

private:
    struct SessionAnnouncer;

    BackendPool::Factory sqliteLanes() const;
    BackendPool::Factory postgresLanes() const;

    ServerSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_temporaryFiles;
    std::unique_ptr<FileStore> m_files;
    std::shared_ptr<cloud::local::HashSlots> m_hashSlots;
    std::shared_ptr<SessionCache> m_sessions;
    // SQLite: where the lanes' ended sessions go once startChangeFeed() named the notifier.
    std::shared_ptr<SessionAnnouncer> m_announcer;
    // Chosen once from the database: the lanes' writes and the feed must agree.
    FeedTransport m_feedTransport = FeedTransport::notify;
};

} // namespace server
