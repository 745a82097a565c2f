#pragma once

#include "server/store/ChangeNotice.h"
#include "server/store/FeedTransport.h"
#include "server/store/PgoutputDecoder.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pqxx {
class connection_base;
}

namespace server {

class PgConnection;

// The change fan-out between server instances. Each instance runs one feed: connections of its
// own on a thread of its own that hand every committed change of a document to a callback, in
// commit order, and never one of a rolled back transaction. The changes come either from the
// write-ahead log (FeedTransport::replication: the writes themselves send nothing) or from the
// NOTIFY each writing statement sends (FeedTransport::notify: noticeSql()). Either way the feed
// also listens to the account sessions channel, whose rare notices are always sent by NOTIFY.
class PgChangeFeed final {
public:
    static constexpr const char* channel = "quibly_document_changes";
    // Payload: the id of an account whose sessions ended or changed.
    static constexpr const char* sessionsChannel = "quibly_session_changes";
    // What logical replication decodes: inserts and updates of the documents table.
    static constexpr const char* publication = "quibly_document_changes";
    // The feed's sessions in pg_stat_activity.
    static constexpr const char* applicationName = "quibly-change-feed";

    // Called on the feed's thread, in the order the database delivers.
    using NoticeCallback = std::function<void(const ChangeNotice&)>;
    // Called on the feed's thread whenever listening (re)starts: from now on every commit is
    // delivered, but changes made while the connection was down were missed, so whoever keeps
    // state should read it again.
    using ListeningCallback = std::function<void()>;
    // Called on the feed's thread with the account named by a notice on the sessions channel.
    using SessionsCallback = std::function<void(const QString& accountId)>;

    // The SQL expression that sends the notice of one change, for the writing statement to
    // select when the feeds listen (FeedTransport::notify); the arguments are SQL expressions of
    // the collection, the id and the new version.
    static std::string noticeSql(const std::string& collection, const std::string& id, const std::string& version);
    // The SQL expression that tells every instance that the sessions of an account changed; the
    // argument is an SQL expression of its uid. Always a NOTIFY: these transactions are rare.
    static std::string sessionsNoticeSql(const std::string& uid);
    // The same for a removal when the feeds decode the log: the log holds only the removed key,
    // so the removal's version travels as a transactional message beside it.
    static std::string removalSql(const std::string& collection, const std::string& id, const std::string& version);

    // The transport every instance on this database uses: replication when PostgreSQL allows it
    // (wal_level = logical, a role that may replicate, the publication made), else notify, with
    // one warning in the log that says what to set. Throws CloudError when the database fails.
    static FeedTransport chooseTransport(PgConnection& connection);

    // Starts the thread; it connects (again and again, with back-off, while the database is
    // away) until the feed is destroyed.
    PgChangeFeed(std::string url, FeedTransport transport, NoticeCallback onNotice, ListeningCallback onListening = {},
        SessionsCallback onSessions = {});
    PgChangeFeed(
        std::string url, NoticeCallback onNotice, ListeningCallback onListening = {}, SessionsCallback onSessions = {});
    // Stops and joins the thread; no callback runs after it returns.
    ~PgChangeFeed();

    PgChangeFeed(const PgChangeFeed&) = delete;
    PgChangeFeed& operator=(const PgChangeFeed&) = delete;

    // Whether the feed hears every change now: all its connections to the database are up (each
    // is checked at least every few seconds). Any thread may ask.
    bool isListening() const { return m_listening; }
    // Whether this feed, on notices, shares its database with instances that decode the log:
    // those send no notices, so its listeners would hear nothing they write. Checked at every
    // connect and ping; any thread may ask.
    bool missesOtherInstances() const { return m_missesOthers; }

private:
    void run();
    void listenUntilDropped();
    // Hands the changes over once every session would see them: a listener re-reads at once.
    void deliverWhenVisible(pqxx::connection_base& connection, const std::vector<PgoutputDecoder::Commit>& commits);
    void deliver(const ChangeNotice& notice) const;
    // On notices: looks for other instances' log readers, saying so in the log when that changes.
    void checkOtherInstances(pqxx::connection_base& connection);
    // Sleeps up to `ms` unless the feed stops first; false when it stops.
    bool pause(int ms);

    const std::string m_url;
    const FeedTransport m_transport;
    const NoticeCallback m_onNotice;
    const ListeningCallback m_onListening;
    const SessionsCallback m_onSessions;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_listening = false;
    std::atomic<bool> m_missesOthers = false;
    std::thread m_thread;
};

} // namespace server
