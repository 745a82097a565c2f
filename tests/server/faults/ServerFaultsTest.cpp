// Faults injected under load, one row each: two quibly-server programs on one throw-away
// PostgreSQL, each with its relay (an SMTP sink), and apps on both through the app's own remote
// client, writing counters and listening to each other's. After every fault: no listener has
// ended (each hears the stored state without being subscribed again), no acknowledged write is
// lost or doubled, every queued mail arrived, and a mail that arrived twice carried one Message-ID.
#include "cloud/remote/RemoteBackend.h"
#include "server/mail/MailMessage.h"
#include "support/QuiblyServerProcess.h"
#include "support/cloud/CloudTestSupport.h"
#include "support/server/ServerTestSupport.h"
#include "support/smtp/SmtpSink.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <array>
#include <csignal>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using TestUtils::await;
using TestUtils::waitUntil;

namespace {

const QString password = QStringLiteral("secret1");
const QString sender = QStringLiteral("noreply@quibly.example");
const QString counterField = QStringLiteral("usageCount");
// Short, so that a mail whose instance died goes again within the test.
constexpr int mailLeaseSeconds = 6;

// A counter of one account, written through one instance and heard through the other.
struct Counter {
    QString email;
    QString uid;
    std::shared_ptr<cloud::CloudServices> writing;
    std::shared_ptr<cloud::CloudServices> listening;
    CloudTestSupport::Recorder<cloud::DocumentSnapshot> heard;
    cloud::ListenerRegistration registration;
    qint64 acknowledged = 0;
    // Writes that failed: each may or may not have been applied (an answer lost on its way).
    qint64 failed = 0;

    ~Counter() { registration.remove(); }

    std::optional<qint64> lastHeard() const
    {
        if (heard.snapshots.isEmpty())
            return std::nullopt;
        const qint64* value = cloud::valueAt(heard.snapshots.last().data, counterField).integer();
        return value ? std::optional<qint64>(*value) : std::nullopt;
    }
};

QCoro::Task<> increment(cloud::CloudServices& client, QString uid)
{
    cloud::FieldUpdates updates;
    updates.insert(counterField, cloud::FieldValue::increment(qint64(1)));
    co_await client.db().updateDocument(QStringLiteral("users"), std::move(uid), std::move(updates));
}

// Writes until told to stop, one increment at a time; a failure is counted and the next write
// waits a moment (the instance or its database is away).
QCoro::Task<> keepWriting(Counter& counter, const bool& stopping)
{
    while (!stopping) {
        bool failed = false;
        try {
            co_await increment(*counter.writing, counter.uid);
            ++counter.acknowledged;
        } catch (const cloud::CloudError&) {
            ++counter.failed;
            failed = true;
        }
        co_await QCoro::sleepFor(failed ? 50ms : 5ms);
    }
}

// A TCP relay in front of one instance, the way a load balancer stands before several: it can
// swallow the answers coming back (the instance did the work, the client never hears of it) and
// be pointed at another instance.
class AnswerDroppingRelay final : public QObject {
public:
    explicit AnswerDroppingRelay(quint16 upstream)
        : m_upstream(upstream)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost);
    }
    // The sockets go quietly: none tells its other side on the way.
    ~AnswerDroppingRelay() override
    {
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            socket->disconnect();
    }
    AnswerDroppingRelay(const AnswerDroppingRelay&) = delete;
    AnswerDroppingRelay& operator=(const AnswerDroppingRelay&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Answers swallowed so far.
    int dropped() const { return m_dropped; }
    void dropAnswers(bool drop) { m_dropping = drop; }
    // From now on to `upstream`; the connections open so far are cut.
    void switchTo(quint16 upstream)
    {
        m_upstream = upstream;
        for (const QPointer<QTcpSocket>& client : std::exchange(m_clients, {})) {
            if (client)
                client->abort();
        }
    }

private:
    // Each side lives as long as its connection; what it forwards to the other goes with the
    // other (the receiver of each connection is the socket the lambda uses).
    void accept()
    {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto* upstream = new QTcpSocket(this);
            m_clients.append(client);
            QObject::connect(
                client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
                const QByteArray answer = upstream->readAll();
                if (m_dropping)
                    ++m_dropped;
                else
                    client->write(answer);
            });
            for (QTcpSocket* side : { client, upstream }) {
                QTcpSocket* other = side == client ? upstream : client;
                QObject::connect(side, &QTcpSocket::disconnected, other, &QTcpSocket::abort);
                QObject::connect(side, &QAbstractSocket::errorOccurred, other, &QTcpSocket::abort);
                QObject::connect(side, &QTcpSocket::disconnected, side, &QObject::deleteLater);
            }
            upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
        }
    }

    QTcpServer m_server;
    quint16 m_upstream;
    bool m_dropping = false;
    int m_dropped = 0;
    QList<QPointer<QTcpSocket>> m_clients;
};

// Stops the instances' processes (SIGSTOP) while it lives.
class StoppedInstances final {
public:
    template <typename Servers> explicit StoppedInstances(const Servers& servers)
    {
        for (const auto& server : servers)
            m_pids.push_back(pid_t(server->processId()));
        signalAll(SIGSTOP);
    }
    ~StoppedInstances() { signalAll(SIGCONT); }
    StoppedInstances(const StoppedInstances&) = delete;
    StoppedInstances& operator=(const StoppedInstances&) = delete;

private:
    void signalAll(int signal) const
    {
        for (const pid_t pid : m_pids) {
            if (pid > 0)
                ::kill(pid, signal);
        }
    }

    std::vector<pid_t> m_pids;
};

class ServerFaultsTest : public ::testing::Test {
protected:
    static constexpr int instances = 2;

    void SetUp() override
    {
        m_databaseUrl = ServerTestSupport::databaseUrl();
        if (m_databaseUrl.isEmpty())
            GTEST_SKIP() << "QUIBLY_TEST_DATABASE_URL is not set (run through ctest or with-postgres.sh)";
        ServerTestSupport::resetDatabase();
        // The throw-away cluster commits without waiting for its log (synchronous_commit off), so
        // an immediate shutdown would lose what it had acknowledged: here it keeps what it said
        // it has, as a real database does (set per database, which wins over the cluster's own).
        {
            pqxx::connection connection(m_databaseUrl.toStdString());
            pqxx::nontransaction(connection)
                .exec("ALTER DATABASE " + connection.quote_name(connection.dbname()) + " SET synchronous_commit = on");
        }
        for (int i = 0; i < instances; ++i) {
            m_sinks[i] = std::make_unique<SmtpSink>();
            m_servers[i] = std::make_unique<QuiblyServerProcess>(
                QStringList { QStringLiteral("--database-url"), m_databaseUrl }, instanceArguments(*m_sinks[i]));
            ASSERT_TRUE(m_servers[i]->start()) << m_servers[i]->output().toStdString();
        }
        for (int i = 0; i < 4; ++i)
            addCounter(QStringLiteral("writer%1@example.com").arg(i), m_servers[i % instances]->url(),
                m_servers[(i + 1) % instances]->url());
    }

    // A row that failed half-way leaves its writers running: they end before what they use goes.
    void TearDown() override
    {
        if (!m_writers.empty())
            stopWriting();
    }

    static QStringList instanceArguments(const SmtpSink& sink)
    {
        return { QStringLiteral("--backend-threads"), QStringLiteral("2"), QStringLiteral("--smtp-host"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--smtp-port"), QString::number(sink.port()),
            QStringLiteral("--smtp-security"), QStringLiteral("none"), QStringLiteral("--smtp-sender"), sender,
            QStringLiteral("--public-url"), QStringLiteral("http://127.0.0.1:8480"), QStringLiteral("--mail-lease"),
            QString::number(mailLeaseSeconds), QStringLiteral("--resets-per-account-per-hour"), QStringLiteral("1000"),
            QStringLiteral("--mail-per-recipient-per-hour"), QStringLiteral("1000"),
            QStringLiteral("--mail-per-account-per-hour"), QStringLiteral("1000") };
    }

    // An account whose counter is written through `writeUrl` and heard through `listenUrl`.
    Counter& addCounter(const QString& email, const QUrl& writeUrl, const QUrl& listenUrl)
    {
        auto counter = std::make_unique<Counter>();
        counter->email = email;
        counter->writing = CloudTestSupport::remoteClient(writeUrl);
        counter->listening = CloudTestSupport::remoteClient(listenUrl);
        counter->uid = await(counter->writing->auth().createUser(email, password)).uid;
        await(counter->listening->auth().signIn(email, password));
        await(counter->writing->db().setDocument(QStringLiteral("users"), counter->uid,
            { { QStringLiteral("uid"), counter->uid }, { QStringLiteral("email"), email },
                { counterField, qint64(0) } }));
        counter->registration = counter->listening->db().addDocumentListener(
            QStringLiteral("users"), counter->uid, counter->heard.callback());
        m_counters.push_back(std::move(counter));
        return *m_counters.back();
    }

    void startWriting()
    {
        m_stopping = false;
        for (const auto& counter : m_counters)
            m_writers.push_back(keepWriting(*counter, m_stopping));
    }

    void stopWriting()
    {
        m_stopping = true;
        for (QCoro::Task<>& writer : m_writers)
            await(std::move(writer));
        m_writers.clear();
    }

    // Every writer has had `count` more writes acknowledged.
    bool progressed(int count = 5)
    {
        std::vector<qint64> from;
        for (const auto& counter : m_counters)
            from.push_back(counter->acknowledged);
        return waitUntil([&] {
            for (size_t i = 0; i < m_counters.size(); ++i) {
                if (m_counters[i]->acknowledged < from[i] + count)
                    return false;
            }
            return true;
        });
    }

    void restartDatabase(const char* mode)
    {
        const QString folder = QUrlQuery(QUrl(m_databaseUrl)).queryItemValue(QStringLiteral("host"));
        const int exitCode = QProcess::execute(
            qEnvironmentVariable("QUIBLY_TEST_SOURCE_DIR") + QStringLiteral("/tests/support/postgres/cluster.sh"),
            { QStringLiteral("restart"), folder, QString::fromLatin1(mode) });
        ASSERT_EQ(exitCode, 0);
    }

    // Fills every connection slot of the database with idle connections and cuts the instances'
    // own, holds the slots until every writer has met the fault, then frees them.
    void takeConnectionSlots()
    {
        const std::string url = m_databaseUrl.toStdString() + "&application_name=quibly-faults";
        std::vector<std::unique_ptr<pqxx::connection>> held;
        held.push_back(std::make_unique<pqxx::connection>(url));
        pqxx::connection& own = *held.front();
        const auto cutTheirs = [&] {
            return pqxx::nontransaction(own)
                .exec1("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE backend_type IN "
                       "('client backend', 'walsender') AND application_name <> 'quibly-faults'")[0]
                .as<int>();
        };
        const auto theirs = [&] {
            std::string listed;
            for (const pqxx::row& row :
                pqxx::nontransaction(own).exec(
                    "SELECT backend_type, coalesce(state, ''), coalesce(wait_event_type, ''), coalesce(wait_event, ''),"
                    " left(coalesce(query, ''), 60) FROM pg_stat_activity WHERE backend_type IN"
                    " ('client backend', 'walsender') AND application_name <> 'quibly-faults'"))
                listed += "\n  " + row[0].as<std::string>() + " " + row[1].as<std::string>() + " "
                    + row[2].as<std::string>() + "/" + row[3].as<std::string>() + " " + row[4].as<std::string>();
            return listed;
        };
        const auto takeFreeSlots = [&] {
            for (;;) {
                try {
                    held.push_back(std::make_unique<pqxx::connection>(url));
                } catch (const pqxx::broken_connection&) {
                    return;
                }
            }
        };
        {
            // The instances would take a freed slot back at once: they stand still (their
            // requests wait) while their connections are cut and every slot is taken.
            const StoppedInstances stopped(m_servers);
            // Hundreds of connections, opened one by one: on a busy machine that alone can take
            // longer than any wait, so the slots are taken before the wait starts.
            takeFreeSlots();
            ASSERT_TRUE(waitUntil([&] {
                takeFreeSlots();
                return cutTheirs() == 0;
            })) << "the instances kept their connections:"
                << theirs();
            takeFreeSlots();
        }
        std::vector<qint64> failedBefore;
        for (const auto& counter : m_counters)
            failedBefore.push_back(counter->failed);
        EXPECT_TRUE(waitUntil([&] {
            for (size_t i = 0; i < m_counters.size(); ++i) {
                if (m_counters[i]->failed == failedBefore[i])
                    return false;
            }
            return true;
        })) << "a writer went on through the fault";
    }

    QuiblyServerProcess& server(int index) { return *m_servers[index]; }
    SmtpSink& sink(int index) { return *m_sinks[index]; }

    // Every mail of the outbox, queued or sent: id -> state.
    QHash<QString, QString> outbox() const
    {
        pqxx::connection connection(m_databaseUrl.toStdString());
        pqxx::work transaction(connection);
        QHash<QString, QString> states;
        for (const pqxx::row& row : transaction.exec("SELECT id, state FROM mail_delivery"))
            states.insert(
                QString::fromStdString(row[0].as<std::string>()), QString::fromStdString(row[1].as<std::string>()));
        return states;
    }

    // The mail still queued or being sent, and what the instances said: why the mail did not settle.
    std::string unsettledMail() const
    {
        std::string listed;
        pqxx::connection connection(m_databaseUrl.toStdString());
        pqxx::work transaction(connection);
        for (const pqxx::row& row :
            transaction.exec("SELECT id, state, attempts, coalesce(answer, ''), next_attempt_ms - "
                             "(extract(epoch FROM now()) * 1000)::bigint FROM mail_delivery "
                             "WHERE state IN ('queued', 'sending')"))
            listed += "\n  " + row[0].as<std::string>() + " " + row[1].as<std::string>() + ", "
                + row[2].as<std::string>() + " attempts, due in " + row[4].as<std::string>()
                + " ms: " + row[3].as<std::string>();
        for (const auto& server : m_servers)
            listed += "\n" + server->output().right(3000).toStdString();
        return listed;
    }

    // The id of the mail queued last.
    QString lastMail() const
    {
        pqxx::connection connection(m_databaseUrl.toStdString());
        pqxx::work transaction(connection);
        return QString::fromStdString(
            transaction.exec1("SELECT id FROM mail_delivery ORDER BY queued_ms DESC, id LIMIT 1")[0].as<std::string>());
    }

    // What both relays received, by Message-ID.
    QHash<QByteArray, QList<SmtpSink::Message>> received() const
    {
        QHash<QByteArray, QList<SmtpSink::Message>> byId;
        for (const auto& sink : m_sinks) {
            for (const SmtpSink::Message& message : sink->messages())
                byId[message.header("Message-ID")].append(message);
        }
        return byId;
    }

    static QByteArray messageIdOf(const QString& mailId)
    {
        return MailMessage::create(sender, QStringLiteral("x@example.com"), QStringLiteral("x"), QStringLiteral("x"),
            QDateTime::currentDateTimeUtc())
            .withStableId(mailId)
            .messageId()
            .toUtf8();
    }

    QString m_databaseUrl;
    std::array<std::unique_ptr<SmtpSink>, instances> m_sinks;
    std::array<std::unique_ptr<QuiblyServerProcess>, instances> m_servers;
    std::vector<std::unique_ptr<Counter>> m_counters;
    std::vector<QCoro::Task<>> m_writers;
    bool m_stopping = false;
};

TEST_F(ServerFaultsTest, everyListenerWriteAndMailOutlivesEachFault)
{
    // The account written through the relay that loses an answer; heard through the second instance.
    AnswerDroppingRelay relay(quint16(server(0).url().port()));
    Counter& proxied = addCounter(QStringLiteral("proxied@example.com"), relay.url(), server(1).url());

    struct Row {
        const char* name;
        std::function<void()> inject;
        // How many copies the relays get of the mail queued for the row: 0 = any (one or more).
        int copiesOfTheRowsMail = 0;
        // Whether a write's answer is lost on purpose: sent again, it must still count once.
        bool losesAnAnswer = false;
    };

    // Mail held by the relay of whichever instance sends it; returns that instance.
    const auto holdMailAt = [&](SmtpSink::Pause pause, const QString& recipient) -> int {
        for (int i = 0; i < instances; ++i)
            sink(i).pauseAt(pause);
        const std::array<int, instances> before { sink(0).pauses(), sink(1).pauses() };
        await(m_counters.front()->writing->auth().sendPasswordReset(recipient));
        int holding = -1;
        EXPECT_TRUE(waitUntil([&] {
            for (int i = 0; i < instances; ++i) {
                if (sink(i).pauses() > before[size_t(i)])
                    holding = i;
            }
            return holding >= 0;
        }));
        sink(1 - std::max(holding, 0)).release();
        return holding;
    };
    const auto killWhileHeld = [&](SmtpSink::Pause pause) {
        const int holding = holdMailAt(pause, m_counters[1]->email);
        ASSERT_GE(holding, 0);
        server(holding).kill();
        sink(holding).release();
        ASSERT_TRUE(server(holding).start()) << server(holding).output().toStdString();
    };

    const Row rows[] = {
        { "PostgreSQL restarts (fast shutdown) under writes", [&] { restartDatabase("fast"); } },
        { "PostgreSQL restarts (immediate shutdown) under writes", [&] { restartDatabase("immediate"); } },
        { "every connection slot taken, then freed", [&] { takeConnectionSlots(); } },
        { "an instance killed between its commit and its answer",
            [&] {
                relay.dropAnswers(true);
                ASSERT_TRUE(waitUntil([&] { return relay.dropped() > 0; }));
                server(0).kill();
                relay.dropAnswers(false);
                // The balancer sends the client on to the other instance.
                relay.switchTo(quint16(server(1).url().port()));
                ASSERT_TRUE(server(0).start()) << server(0).output().toStdString();
            },
            0, true },
        { "the relay has the mail, the instance is killed before the relay's 250",
            [&] { killWhileHeld(SmtpSink::Pause::beforeDataReply); }, 2 },
        { "the relay said 250, the instance is killed before its goodbye",
            [&] { killWhileHeld(SmtpSink::Pause::beforeQuitReply); }, 1 },
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(ServerTestSupport::mailSettled());
        startWriting();
        ASSERT_TRUE(progressed());
        // A mail waiting or on its way while the fault strikes (the mail rows queue their own).
        if (row.copiesOfTheRowsMail == 0)
            await(m_counters.front()->writing->auth().sendPasswordReset(m_counters.back()->email));
        row.inject();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(progressed()) << "the writes did not come back";
        stopWriting();

        for (const auto& counter : m_counters) {
            SCOPED_TRACE(counter->email.toStdString());
            const cloud::DocumentSnapshot stored
                = await(counter->writing->db().getDocument(QStringLiteral("users"), counter->uid));
            const qint64 value = *cloud::valueAt(stored.data, counterField).integer();
            EXPECT_GE(value, counter->acknowledged) << "an acknowledged write was lost";
            EXPECT_LE(value, counter->acknowledged + counter->failed) << "a write was applied twice";
            // The write whose answer was lost was sent again (by the client, or by its HTTP
            // stack on the cut connection) and applied once.
            if (row.losesAnAnswer && counter.get() == &proxied) {
                EXPECT_EQ(value, counter->acknowledged) << "the write sent again was applied twice";
            }
            counter->acknowledged = value; // what was in doubt is settled now
            counter->failed = 0;
            EXPECT_TRUE(waitUntil([&] { return counter->lastHeard() == value; }))
                << "the listener stayed at " << counter->lastHeard().value_or(-1) << " of " << value;
            EXPECT_TRUE(counter->heard.errors.isEmpty()) << "a listener ended";
        }

        ASSERT_TRUE(ServerTestSupport::mailSettled()) << unsettledMail();
        const QHash<QString, QString> mails = outbox();
        const QHash<QByteArray, QList<SmtpSink::Message>> arrived = received();
        for (auto mail = mails.cbegin(); mail != mails.cend(); ++mail) {
            EXPECT_EQ(mail.value(), QStringLiteral("sent")) << mail.key().toStdString();
            const QList<SmtpSink::Message> copies = arrived.value(messageIdOf(mail.key()));
            EXPECT_FALSE(copies.isEmpty()) << "mail " << mail.key().toStdString() << " was lost";
            for (const SmtpSink::Message& copy : copies)
                EXPECT_EQ(copy.body(), copies.first().body()) << "two mails share a Message-ID";
        }
        EXPECT_EQ(arrived.size(), mails.size()) << "a mail arrived under a second Message-ID";
        if (row.copiesOfTheRowsMail > 0) {
            EXPECT_EQ(arrived.value(messageIdOf(lastMail())).size(), row.copiesOfTheRowsMail);
        }
    }
}

} // namespace
