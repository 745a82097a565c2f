#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pqxx {
class transaction_base;
}

namespace server {

// One committed change of a document: where it is and the version it got (versions come from
// one sequence, so a later change of a document always has a higher one, also after a delete
// and a new creation). The document itself never travels: a listener reads it.
struct ChangeNotice {
    QString collection;
    QString id;
    qint64 version = 0;
    bool operator==(const ChangeNotice& other) const = default;
};

// The change fan-out between server instances over PostgreSQL LISTEN/NOTIFY: documents on one
// channel, ended sessions on another.
// The notice is sent by the writing statement itself (noticeSql()), so it goes out exactly when
// the write commits and never for a rollback. Each instance runs one feed: a connection of its own on a
// thread of its own that hands every notice to a callback.
class PgChangeFeed final {
public:
    static constexpr const char* channel = "quibly_document_changes";
    // Transactions that end sessions or change what a session may do (sign-out, a new password,
    // a disabled account, a verified address) send the account's uid here, so that every
    // instance forgets what it remembered of that account's sessions at once.
    static constexpr const char* sessionsChannel = "quibly_session_changes";
    // The feed's session in pg_stat_activity.
    static constexpr const char* applicationName = "quibly-change-feed";

    // Called on the feed's thread, in the order the database delivers.
    using NoticeCallback = std::function<void(const ChangeNotice&)>;
    // Called on the feed's thread whenever listening (re)starts: from now on every commit is
    // delivered, but changes made while the connection was down were missed, so whoever keeps
    // state should read it again.
    using ListeningCallback = std::function<void()>;
    // Called on the feed's thread with the uid of an account whose sessions changed.
    using SessionsCallback = std::function<void(const QString& accountId)>;

    // The SQL expression that sends the notice of one change, for the writing statement to
    // select; the arguments are SQL expressions of the collection, the id and the new version.
    static std::string noticeSql(const std::string& collection, const std::string& id, const std::string& version);
    // The notice in a payload; absent for one this feed did not write.
    static std::optional<ChangeNotice> parse(const std::string& payload);
    // The SQL expression that tells every instance that the sessions of an account changed; the
    // argument is an SQL expression of its uid.
    static std::string sessionsNoticeSql(const std::string& uid);

    // Starts the thread; it connects (again and again, with back-off, while the database is
    // away) until the feed is destroyed.
    PgChangeFeed(
        std::string url, NoticeCallback onNotice, ListeningCallback onListening = {}, SessionsCallback onSessions = {});
    // Stops and joins the thread; no callback runs after it returns.
    ~PgChangeFeed();

    PgChangeFeed(const PgChangeFeed&) = delete;
    PgChangeFeed& operator=(const PgChangeFeed&) = delete;

    // Whether the feed listens now: its connection to the database is up (it is checked at
    // least every few seconds). Any thread may ask.
    bool isListening() const { return m_listening; }

private:
    void run();
    void listenUntilDropped();
    // Sleeps up to `ms` unless the feed stops first; false when it stops.
    bool pause(int ms);

    const std::string m_url;
    const NoticeCallback m_onNotice;
    const ListeningCallback m_onListening;
    const SessionsCallback m_onSessions;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_listening = false;
    std::thread m_thread;
};

} // namespace server
