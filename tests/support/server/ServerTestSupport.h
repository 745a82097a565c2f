#pragma once

#include "server/http/QuiblyServer.h"
#include "server/http/ServerStores.h"
#include "server/mail/VerificationMail.h"
#include "server/store/PgConnection.h"
#include "server/store/PgSchema.h"
#include "support/ServerTestClient.h"
#include "support/TestUtils.h"
#include "support/smtp/SmtpSink.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <pqxx/pqxx>

#include <memory>
#include <optional>

// A quibly-server instance inside the test process, on a free loopback port, with fast password
// hashing: on the PostgreSQL database of the test launcher (QUIBLY_TEST_DATABASE_URL, emptied
// when a test starts its first instance), or without one on a private in-memory SQLite store.
namespace ServerTestSupport {

inline QString databaseUrl()
{
    return qEnvironmentVariable("QUIBLY_TEST_DATABASE_URL");
}

// Creates the schema when needed and empties every table.
inline void resetDatabase()
{
    server::PgConnection connection(databaseUrl().toStdString());
    server::PgSchema::migrate(connection);
    connection.run(cloud::CloudError::databaseDomain, [](pqxx::transaction_base& transaction) {
        transaction.exec("TRUNCATE documents, mail_delivery, mail_team_usage, accounts, sign_in_failures, sessions, "
                         "files, password_resets, email_verifications, idempotency_keys CASCADE");
    });
}

inline server::ServerLimits roomyLimits()
{
    server::ServerLimits limits;
    limits.requestsPerSecond = 10000;
    limits.requestBurst = 10000;
    // Every test client (and every benchmark client) connects from this machine's one address.
    limits.maxConnectionsPerAddress = 100000;
    // Every test client signs in from one address.
    limits.signInsPerMinute = 100000;
    limits.resetRequestsPerHour = 100000;
    limits.signUpsPerDay = 100000;
    limits.hashQueue = 100000;
    return limits;
}

// Whether every queued mail was sent or failed (within the generous wait): after it, the sink
// holds all the server will ever send of what was queued so far.
inline bool mailSettled()
{
    return TestUtils::waitUntil([] {
        pqxx::connection connection(databaseUrl().toStdString());
        pqxx::work transaction(connection);
        return transaction.exec1("SELECT count(*) FROM mail_delivery WHERE state IN ('queued', 'sending')")[0].as<int>()
            == 0;
    });
}

// The messages but the address confirmation links every sign-up on a server with mail sends.
inline QList<SmtpSink::Message> withoutVerificationMail(QList<SmtpSink::Message> messages)
{
    messages.removeIf([](const SmtpSink::Message& message) {
        for (const AppLanguage language : { AppLanguage::japanese, AppLanguage::english, AppLanguage::chinese }) {
            if (message.subject() == VerificationMail::subject(language))
                return true;
        }
        return false;
    });
    return messages;
}

// While it lives, every account made on the test database counts as having confirmed its address
// (so it is mailed no verification link): for tests of other mail that accept invitations.
class EveryAddressVerified {
public:
    EveryAddressVerified()
    {
        run("CREATE OR REPLACE FUNCTION quibly_test_verified() RETURNS trigger AS $$ BEGIN "
            "NEW.email_verified_ms := coalesce(NEW.email_verified_ms, 0); RETURN NEW; END $$ LANGUAGE plpgsql; "
            "CREATE OR REPLACE TRIGGER quibly_test_verified BEFORE INSERT ON accounts "
            "FOR EACH ROW EXECUTE FUNCTION quibly_test_verified()");
    }
    ~EveryAddressVerified() { run("DROP TRIGGER IF EXISTS quibly_test_verified ON accounts"); }
    EveryAddressVerified(const EveryAddressVerified&) = delete;
    EveryAddressVerified& operator=(const EveryAddressVerified&) = delete;

private:
    static void run(const char* statement)
    {
        pqxx::connection connection(databaseUrl().toStdString());
        pqxx::nontransaction(connection).exec(statement);
    }
};

// Mail settings of a test server (PostgreSQL only): the relay and the worker that sends through it.
struct MailSettings {
    SmtpRelaySettings relay;
    int perTeamPerHour = 20;
    int perAccountPerHour = 20;
    int perRecipientPerHour = 20;
    server::VerificationMailLimit verificationLimit {};
    QString publicUrl = QStringLiteral("https://quibly.example");
};

// A relay on this machine without TLS or login: the test's SMTP sink.
inline SmtpRelaySettings loopbackRelay(quint16 port)
{
    SmtpRelaySettings relay;
    relay.host = QStringLiteral("127.0.0.1");
    relay.port = port;
    relay.security = SmtpRelaySettings::Security::none;
    relay.sender = QStringLiteral("noreply@quibly.example");
    return relay;
}

class TestServer {
public:
    // `embedded`: a private SQLite store (the developer store, in a file of its own: sqlitePath())
    // even where the launcher gives a PostgreSQL database.
    enum class Database { fresh, shared, embedded };

    // Database connections (backend threads) of an instance on PostgreSQL: few in the tests,
    // the server's own default in the benchmarks.
    static inline int postgresLanes = 2;
    // Fast password hashing in the tests; the benchmarks of attacks on it hash at the real cost.
    static inline cloud::local::PasswordHasher::Cost passwordCost = cloud::local::PasswordHasher::Cost::minimal;

    // `shared`: another instance on the same database, which keeps its contents. `access`: the
    // transport tests run the document model on any data (every signed-in account may do
    // everything); the tests of the access rules pass the app's rules. `mail`: a relay to send through.
    explicit TestServer(server::ServerLimits limits = roomyLimits(), Database database = Database::fresh,
        cloud::local::AccessRules::Mode access = cloud::local::AccessRules::Mode::signedIn,
        const std::optional<MailSettings>& mail = std::nullopt)
    {
        server::ServerSettings settings;
        if (database == Database::embedded) {
            settings.storage = server::ServerSettings::Storage::sqlite;
            settings.sqlitePath = m_folder.filePath(QStringLiteral("quibly.sqlite"));
        } else if (databaseUrl().isEmpty()) {
            settings.storage = server::ServerSettings::Storage::sqlite;
            settings.sqlitePath = QStringLiteral(":memory:");
        } else {
            if (database == Database::fresh)
                resetDatabase();
            settings.databaseUrl = databaseUrl();
            settings.backendThreads = postgresLanes;
        }
        settings.passwordCost = passwordCost;
        settings.accessMode = access;
        settings.limits = limits;
        // The hourly mail limits hold without a relay too: tests of other things are not held up by them.
        settings.mailPerTeamPerHour = settings.mailPerAccountPerHour = settings.mailPerRecipientPerHour = 1000;
        if (mail) {
            settings.mailRelay = mail->relay;
            settings.mailPerTeamPerHour = mail->perTeamPerHour;
            settings.mailPerAccountPerHour = mail->perAccountPerHour;
            settings.mailPerRecipientPerHour = mail->perRecipientPerHour;
            settings.verificationMailLimit = mail->verificationLimit;
            settings.publicUrl = mail->publicUrl;
        }
        m_stores = std::make_unique<server::ServerStores>(settings);
        server::QuiblyServer::Options options;
        options.limits = limits;
        options.backendLanes = m_stores->lanes();
        options.changesThroughFeed = m_stores->hasChangeFeed();
        options.publicUrl = settings.publicUrl;
        m_server = std::make_unique<server::QuiblyServer>(options, m_stores->laneFactory());
        m_mail = m_stores->startMailWorker();
        m_feed = m_stores->startChangeFeed(m_server->notifier(), m_mail.get());
        m_server->setChangeFeed(m_feed.get());
        // An instance refuses listeners until its feed hears the database, as a started program
        // does until /readyz answers 200.
        TestUtils::waitUntil([this] { return !m_feed || (m_feed->isListening() && !m_feed->missesOtherInstances()); });
    }

    // The server's threads and lanes stop before the feed goes: nothing may ask it after.
    ~TestServer()
    {
        m_server->setChangeFeed(nullptr);
        m_server->stop();
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    quint16 port() const { return m_server->port(); }
    // The developer store's file (Database::embedded), which another connection may change.
    QString sqlitePath() const { return m_folder.filePath(QStringLiteral("quibly.sqlite")); }
    server::QuiblyServer& instance() const { return *m_server; }
    server::ServerStores& stores() const { return *m_stores; }

    ServerTestClient::Reply post(const QString& target, const QJsonObject& body, const QString& token = {}) const
    {
        return ServerTestClient::post(port(), target, body, token);
    }

    // Signs up and returns the session token.
    QString signUp(const QString& email) const
    {
        const auto reply = post(QStringLiteral("/v1/auth/sign-up"),
            { { QStringLiteral("email"), email }, { QStringLiteral("password"), QStringLiteral("secret1") } });
        return reply.json().value(QStringLiteral("token")).toString();
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<server::ServerStores> m_stores;
    std::unique_ptr<server::QuiblyServer> m_server;
    std::unique_ptr<server::MailWorker> m_mail;
    std::unique_ptr<server::PgChangeFeed> m_feed;
};

inline QJsonObject setWrite(const QString& collection, const QString& id, const QJsonObject& data)
{
    return { { QStringLiteral("kind"), QStringLiteral("set") }, { QStringLiteral("collection"), collection },
        { QStringLiteral("id"), id }, { QStringLiteral("data"), data } };
}

inline QJsonObject batch(const QJsonArray& writes)
{
    return { { QStringLiteral("writes"), writes } };
}

} // namespace ServerTestSupport
