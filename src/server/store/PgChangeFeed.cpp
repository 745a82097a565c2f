#include "server/store/PgChangeFeed.h"

#include "server/store/StoreLogging.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <pqxx/pqxx>

#include <algorithm>

namespace server {

namespace {

// How long the listening connection waits for notices before it looks at the stop flag.
constexpr long pollMicroseconds = 100'000;
// A connection that silently died (a network cut, not a closed socket) shows only on use.
constexpr int pingEveryPolls = 50;
constexpr int firstRetryMs = 100;
constexpr int maxRetryMs = 5'000;

class Receiver final : public pqxx::notification_receiver {
public:
    Receiver(pqxx::connection_base& connection, const PgChangeFeed::NoticeCallback& onNotice)
        : pqxx::notification_receiver(connection, PgChangeFeed::channel)
        , m_onNotice(onNotice)
    {
    }

    void operator()(const std::string& payload, int) override
    {
        const std::optional<ChangeNotice> notice = PgChangeFeed::parse(payload);
        if (!notice)
            return;
        // libpqxx would print the failure to stderr and go on; it belongs in the server's log.
        try {
            m_onNotice(*notice);
        } catch (const std::exception& error) {
            qCWarning(lcServerStore) << "Change feed: handling a change failed:" << error.what();
        }
    }

private:
    const PgChangeFeed::NoticeCallback& m_onNotice;
};

class SessionsReceiver final : public pqxx::notification_receiver {
public:
    SessionsReceiver(pqxx::connection_base& connection, const PgChangeFeed::SessionsCallback& onSessions)
        : pqxx::notification_receiver(connection, PgChangeFeed::sessionsChannel)
        , m_onSessions(onSessions)
    {
    }

    void operator()(const std::string& payload, int) override
    {
        if (payload.empty() || !m_onSessions)
            return;
        try {
            m_onSessions(QString::fromStdString(payload));
        } catch (const std::exception& error) {
            qCWarning(lcServerStore) << "Change feed: handling a session change failed:" << error.what();
        }
    }

private:
    const PgChangeFeed::SessionsCallback& m_onSessions;
};

void execute(pqxx::connection& connection, const std::string& sql)
{
    pqxx::nontransaction transaction(connection);
    transaction.exec(sql);
    transaction.commit();
}

} // namespace

std::string PgChangeFeed::noticeSql(const std::string& collection, const std::string& id, const std::string& version)
{
    return std::string("pg_notify('") + channel + "', json_build_array(" + collection + "::text, " + id + "::text, "
        + version + ")::text)";
}

std::string PgChangeFeed::sessionsNoticeSql(const std::string& uid)
{
    return std::string("pg_notify('") + sessionsChannel + "', " + uid + "::text)";
}

std::optional<ChangeNotice> PgChangeFeed::parse(const std::string& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
    const QJsonArray array = document.array();
    if (array.size() != 3 || !array[0].isString() || !array[1].isString() || !array[2].isDouble())
        return std::nullopt;
    return ChangeNotice { array[0].toString(), array[1].toString(), array[2].toInteger() };
}

PgChangeFeed::PgChangeFeed(
    std::string url, NoticeCallback onNotice, ListeningCallback onListening, SessionsCallback onSessions)
    : m_url(std::move(url))
    , m_onNotice(std::move(onNotice))
    , m_onListening(std::move(onListening))
    , m_onSessions(std::move(onSessions))
{
    m_thread = std::thread([this] { run(); });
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
    pqxx::connection connection(m_url);
    execute(connection, std::string("SET application_name = '") + applicationName + "'");
    Receiver receiver(connection, m_onNotice);
    SessionsReceiver sessionsReceiver(connection, m_onSessions);
    // The receivers issue LISTEN when they are made, so every commit from here on reaches us.
    // Whoever keeps state drops it before the feed counts as listening again.
    if (m_onListening)
        m_onListening();
    m_listening = true;
    for (int polls = 1; !m_stopping; ++polls) {
        connection.await_notification(0, pollMicroseconds);
        if (!connection.is_open())
            throw pqxx::broken_connection("the listening connection was closed");
        if (polls % pingEveryPolls == 0)
            execute(connection, "SELECT 1");
    }
}

bool PgChangeFeed::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

} // namespace server
