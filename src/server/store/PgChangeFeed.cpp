#include "server/store/PgChangeFeed.h"

#include "cloud/CloudError.h"
#include "server/store/PgConnection.h"
#include "server/store/PgReplicationStream.h"
#include "server/store/PgSnapshotText.h"
#include "server/store/PgoutputDecoder.h"
#include "server/store/StoreLogging.h"

#include <pqxx/pqxx>

#include <QStringList>

#include <algorithm>
#include <memory>

#include <poll.h>

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// How long the thread waits for the database before it looks at the stop flag.
constexpr int pollMs = 100;
// A connection that silently died (a network cut, not a closed socket) shows only on use.
constexpr std::chrono::seconds pingInterval { 5 };
// Between looks at whether a decoded commit can be seen by other sessions yet.
constexpr std::chrono::milliseconds visibilityPause { 1 };
constexpr int firstRetryMs = 100;
constexpr int maxRetryMs = 5'000;

class Receiver final : public pqxx::notification_receiver {
public:
    using Handler = std::function<void(const std::string& payload)>;

    Receiver(pqxx::connection_base& connection, const char* channel, Handler handler)
        : pqxx::notification_receiver(connection, channel)
        , m_handler(std::move(handler))
    {
    }

    void operator()(const std::string& payload, int) override
    {
        // libpqxx would print the failure to stderr and go on; it belongs in the server's log.
        try {
            m_handler(payload);
        } catch (const std::exception& error) {
            qCWarning(lcServerStore) << "Change feed: handling a notice failed:" << error.what();
        }
    }

private:
    const Handler m_handler;
};

void execute(pqxx::connection& connection, const std::string& sql)
{
    pqxx::nontransaction transaction(connection);
    transaction.exec(sql);
    transaction.commit();
}

// Waits until one of the sockets (-1: none) has something to read, or the poll time is over.
void waitForInput(int first, int second)
{
    pollfd descriptors[] = { { first, POLLIN, 0 }, { second, POLLIN, 0 } };
    ::poll(descriptors, second < 0 ? 1 : 2, pollMs);
}

} // namespace

std::string PgChangeFeed::noticeSql(const std::string& collection, const std::string& id, const std::string& version)
{
    return std::string("pg_notify('") + channel + "', " + ChangeNotice::payloadSql(collection, id, version) + ")";
}

std::string PgChangeFeed::sessionsNoticeSql(const std::string& uid)
{
    return std::string("pg_notify('") + sessionsChannel + "', " + uid + "::text)";
}

std::string PgChangeFeed::removalSql(const std::string& collection, const std::string& id, const std::string& version)
{
    return "pg_logical_emit_message(true, '" + std::string(PgoutputDecoder::removalPrefix) + "', "
        + ChangeNotice::payloadSql(collection, id, version) + ")";
}

FeedTransport PgChangeFeed::chooseTransport(PgConnection& connection)
{
    QStringList missing;
    bool asynchronous = false;
    connection.read(cloud::CloudError::databaseDomain, [&missing, &asynchronous](pqxx::transaction_base& transaction) {
        const pqxx::row row = transaction.exec_params1(
            "SELECT current_setting('wal_level') = 'logical',"
            " (SELECT rolreplication OR rolsuper FROM pg_roles WHERE rolname = current_user),"
            " EXISTS (SELECT 1 FROM pg_publication WHERE pubname = $1),"
            " current_setting('max_wal_senders')::int > 0 AND current_setting('max_replication_slots')::int > 0,"
            " current_user, current_setting('synchronous_commit') <> 'off'",
            publication);
        missing.clear();
        asynchronous = !row[5].as<bool>();
        if (!row[0].as<bool>())
            missing << QStringLiteral("wal_level = logical (a restart of PostgreSQL)");
        if (!row[1].as<bool>())
            missing
                << QStringLiteral("ALTER ROLE %1 REPLICATION").arg(QString::fromStdString(row[4].as<std::string>()));
        if (!row[2].as<bool>())
            missing << QStringLiteral("the publication, made by a superuser: CREATE PUBLICATION %1 FOR TABLE documents "
                                      "WITH (publish = 'insert, update')")
                           .arg(QLatin1String(publication));
        if (!row[3].as<bool>())
            missing << QStringLiteral("max_wal_senders and max_replication_slots of at least one per instance");
    });
    // A commit that does not wait for its flush reaches the log's readers only at the WAL
    // writer's next flush (wal_writer_delay, 200 ms by default), and a listener would wait that
    // long for every change; such commits do not hold the notice's lock through a flush either,
    // so the notices cost them little.
    if (missing.isEmpty() && asynchronous) {
        qCInfo(lcServerStore) << "Change feed: using LISTEN/NOTIFY, since synchronous_commit is off";
        return FeedTransport::notify;
    }
    if (missing.isEmpty())
        return FeedTransport::replication;
    qCWarning(lcServerStore).noquote() << QStringLiteral(
        "Change feed: using LISTEN/NOTIFY, which holds every writing commit behind one lock "
        "(a few hundred writes per second with durability on); for logical replication set: %1")
                                              .arg(missing.join(QStringLiteral("; ")));
    return FeedTransport::notify;
}

PgChangeFeed::PgChangeFeed(std::string url, FeedTransport transport, NoticeCallback onNotice,
    ListeningCallback onListening, SessionsCallback onSessions)
    : m_url(std::move(url))
    , m_transport(transport)
    , m_onNotice(std::move(onNotice))
    , m_onListening(std::move(onListening))
    , m_onSessions(std::move(onSessions))
{
    m_thread = std::thread([this] { run(); });
}

PgChangeFeed::PgChangeFeed(
    std::string url, NoticeCallback onNotice, ListeningCallback onListening, SessionsCallback onSessions)
    : PgChangeFeed(
        std::move(url), FeedTransport::notify, std::move(onNotice), std::move(onListening), std::move(onSessions))
{
}

PgChangeFeed::~PgChangeFeed()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PgChangeFeed::run()
{
    int retryMs = firstRetryMs;
    while (!m_stopping) {
        try {
            listenUntilDropped();
            retryMs = firstRetryMs;
        } catch (const std::exception& error) {
            m_listening = false;
            if (m_stopping)
                return;
            qCWarning(lcServerStore).noquote()
                << QStringLiteral("Change feed: connection lost (%1); retrying in %2 ms")
                       .arg(QString::fromUtf8(error.what()).section(QLatin1Char('\n'), 0, 0))
                       .arg(retryMs);
            if (!pause(retryMs))
                return;
            retryMs = std::min(retryMs * 2, maxRetryMs);
        }
    }
}

void PgChangeFeed::listenUntilDropped()
{
    pqxx::connection listening(m_url);
    execute(listening, std::string("SET application_name = '") + applicationName + "'");
    // Each receiver issues LISTEN when it is made, so every notice from here on reaches us.
    Receiver sessions(listening, sessionsChannel, [this](const std::string& payload) {
        if (m_onSessions && !payload.empty())
            m_onSessions(QString::fromStdString(payload));
    });
    std::unique_ptr<Receiver> documents;
    std::unique_ptr<PgReplicationStream> stream;
    PgoutputDecoder decoder;
    if (m_transport == FeedTransport::notify) {
        documents = std::make_unique<Receiver>(listening, channel, [this](const std::string& payload) {
            if (const std::optional<ChangeNotice> notice = ChangeNotice::parse(payload))
                deliver(*notice);
        });
    } else {
        // The slot decodes every transaction that commits after it was made.
        stream = std::make_unique<PgReplicationStream>(m_url, applicationName, publication, m_stopping);
    }
    std::vector<PgoutputDecoder::Commit> commits;
    const auto onMessage = [&decoder, &commits](std::string_view message) {
        if (std::optional<PgoutputDecoder::Commit> commit = decoder.decode(message); commit && !commit->changes.empty())
            commits.push_back(std::move(*commit));
    };
    // Whoever keeps state forgets it before the feed counts as listening: nothing remembered
    // from before the gap is used once isListening() is true again.
    if (m_transport == FeedTransport::notify)
        checkOtherInstances(listening);
    if (m_onListening)
        m_onListening();
    m_listening = true;
    Clock::time_point lastPing = Clock::now();
    while (!m_stopping) {
        waitForInput(listening.sock(), stream ? stream->socket() : -1);
        listening.get_notifs();
        if (!listening.is_open())
            throw pqxx::broken_connection("the listening connection was closed");
        const Clock::time_point now = Clock::now();
        if (stream) {
            stream->receive(onMessage, now);
            deliverWhenVisible(listening, commits);
            commits.clear();
        }
        if (now - lastPing >= pingInterval) {
            if (m_transport == FeedTransport::notify)
                checkOtherInstances(listening);
            else
                execute(listening, "SELECT 1");
            lastPing = now;
        }
    }
    m_listening = false;
}

void PgChangeFeed::deliverWhenVisible(
    pqxx::connection_base& connection, const std::vector<PgoutputDecoder::Commit>& commits)
{
    if (commits.empty())
        return;
    std::vector<std::uint32_t> ids;
    ids.reserve(commits.size());
    for (const PgoutputDecoder::Commit& commit : commits)
        ids.push_back(commit.transactionId);
    // Usually at once: the committing sessions are only a moment behind their log records.
    while (!m_stopping) {
        pqxx::nontransaction transaction(connection);
        const std::string snapshot = transaction.exec1("SELECT pg_current_snapshot()::text")[0].as<std::string>();
        transaction.commit();
        if (PgSnapshotText::showsAll(snapshot, ids))
            break;
        std::this_thread::sleep_for(visibilityPause);
    }
    for (const PgoutputDecoder::Commit& commit : commits) {
        for (const ChangeNotice& notice : commit.changes)
            deliver(notice);
    }
}

void PgChangeFeed::checkOtherInstances(pqxx::connection_base& connection)
{
    pqxx::nontransaction transaction(connection);
    // The log readers' temporary slots (PgReplicationStream) on this database.
    const bool others = transaction
                            .exec1("SELECT EXISTS (SELECT 1 FROM pg_replication_slots WHERE active AND temporary"
                                   " AND plugin = 'pgoutput' AND slot_name LIKE 'quibly\\_feed\\_%'"
                                   " AND database = current_database())")[0]
                            .as<bool>();
    transaction.commit();
    if (others && !m_missesOthers)
        qCCritical(lcServerStore) << "Change feed: this instance listens for notices while other instances of the "
                                     "database decode its log and send none: it is not ready (/readyz 503) and "
                                     "refuses listeners. Restart it once it may decode the log too (see its first "
                                     "warning), or restart the others on notices.";
    else if (!others && m_missesOthers)
        qCInfo(lcServerStore) << "Change feed: no other instance decodes the log any more; notices reach every "
                                 "instance again.";
    m_missesOthers = others;
}

void PgChangeFeed::deliver(const ChangeNotice& notice) const
{
    // A failing listener must not take the feed down (nor make it skip the rest of a transaction).
    try {
        m_onNotice(notice);
    } catch (const std::exception& error) {
        qCWarning(lcServerStore) << "Change feed: handling a change failed:" << error.what();
    }
}

bool PgChangeFeed::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

} // namespace server
