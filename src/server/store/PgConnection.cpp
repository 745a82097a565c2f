#include "server/store/PgConnection.h"

#include "server/store/StoreLogging.h"

#include <pqxx/pqxx>

namespace server {

namespace {

// A statement that runs away (or waits on a lock for ever) is stopped: the caller sees
// deadlineExceeded instead of a server thread stuck until restart. The application name shows
// in pg_stat_activity, so an operator can tell the server's sessions apart.
constexpr const char* sessionSettings
    = "SET statement_timeout = '30s'; SET lock_timeout = '10s'; SET application_name = 'quibly-server'";

// The first line of a server message: the rest (DETAIL, CONTEXT) may quote row values.
QString firstLine(const char* message)
{
    const QString text = QString::fromUtf8(message).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0);
}

} // namespace

PgConnection::PgConnection(std::string url, Timeouts timeouts)
    : m_url(std::move(url))
    , m_transactionSettings("SET LOCAL lock_timeout = '" + std::to_string(timeouts.lock.count())
          + "ms'; SET LOCAL statement_timeout = '" + std::to_string(timeouts.statement.count()) + "ms'")
{
    try {
        connection();
    } catch (...) {
        fail(cloud::CloudError::databaseDomain);
    }
}

PgConnection::~PgConnection() = default;

pqxx::connection& PgConnection::connection()
{
    if (m_connection && !m_connection->is_open())
        m_connection.reset();
    if (!m_connection) {
        auto connection = std::make_unique<pqxx::connection>(m_url);
        pqxx::nontransaction setup(*connection);
        setup.exec(sessionSettings);
        setup.commit();
        // Defined here, sent to the database with their first use.
        for (const auto& [name, sql] : m_statements)
            connection->prepare(name, sql);
        m_connection = std::move(connection);
    }
    return *m_connection;
}

void PgConnection::begin()
{
    if (m_transaction)
        throw cloud::CloudError::database(
            cloud::CloudError::failedPrecondition, QStringLiteral("A transaction is already open."));
    try {
        try {
            m_transaction = std::make_unique<pqxx::work>(connection());
        } catch (const pqxx::broken_connection&) {
            // A connection the server closed while idle (restart, idle timeout) is only noticed
            // on use; nothing ran yet, so one fresh connection is tried.
            m_connection.reset();
            m_transaction = std::make_unique<pqxx::work>(connection());
        }
        m_transaction->exec(m_transactionSettings);
    } catch (...) {
        m_transaction.reset();
        fail(cloud::CloudError::databaseDomain);
    }
}

void PgConnection::commit()
{
    if (!m_transaction)
        throw cloud::CloudError::database(
            cloud::CloudError::failedPrecondition, QStringLiteral("No transaction is open."));
    try {
        m_transaction->commit();
    } catch (...) {
        // A failed commit ends the transaction too.
        m_transaction.reset();
        fail(cloud::CloudError::databaseDomain);
    }
    m_transaction.reset();
}

void PgConnection::rollback()
{
    if (!m_transaction)
        return;
    bool connectionLost = false;
    try {
        m_transaction->abort();
    } catch (...) {
        // The connection is gone: the server rolled back on its side.
        connectionLost = true;
    }
    // The transaction refers to its connection: it goes first.
    m_transaction.reset();
    if (connectionLost)
        m_connection.reset();
}

void PgConnection::run(const QString& domain, const Work& work)
{
    runOutside<pqxx::work>(domain, work);
}

void PgConnection::read(const QString& domain, const Work& work)
{
    runOutside<pqxx::nontransaction>(domain, work);
}

template <typename Transaction> void PgConnection::runOutside(const QString& domain, const Work& work)
{
    try {
        if (m_transaction) {
            work(*m_transaction);
            return;
        }
        try {
            runOnce<Transaction>(work);
        } catch (const pqxx::broken_connection&) {
            // Nothing was committed (a lost commit throws in_doubt_error instead): one fresh
            // connection is tried, as in begin().
            m_connection.reset();
            runOnce<Transaction>(work);
        }
    } catch (const cloud::CloudError&) {
        throw;
    } catch (...) {
        fail(domain);
    }
}

template <typename Transaction> void PgConnection::runOnce(const Work& work)
{
    Transaction transaction(connection());
    work(transaction);
    transaction.commit();
}

void PgConnection::prepare(const std::string& name, const std::string& sql)
{
    m_statements[name] = sql;
    if (m_connection)
        m_connection->prepare(name, sql);
}

int PgConnection::backendPid()
{
    return connection().backendpid();
}

void PgConnection::fail(const QString& domain)
{
    using cloud::CloudError;
    const auto error = [&domain](CloudError::Code code, const QString& text) { return CloudError(domain, code, text); };
    try {
        throw;
    } catch (const pqxx::broken_connection& e) {
        // Whatever was open died with the connection; the next call connects again.
        m_transaction.reset();
        m_connection.reset();
        qCWarning(lcServerStore) << "Database connection lost:" << firstLine(e.what());
        throw error(CloudError::unavailable, QStringLiteral("The database cannot be reached."));
    } catch (const pqxx::in_doubt_error&) {
        m_transaction.reset();
        m_connection.reset();
        throw error(
            CloudError::unknown, QStringLiteral("The connection was lost while committing; the outcome is unknown."));
    } catch (const pqxx::transaction_rollback& e) {
        qCDebug(lcServerStore) << "Transaction aborted:" << firstLine(e.what());
        throw error(CloudError::aborted, QStringLiteral("The transaction was aborted by a concurrent one."));
    } catch (const pqxx::sql_error& e) {
        // 57014: statement_timeout; 55P03: lock_timeout.
        if (e.sqlstate() == "57014" || e.sqlstate() == "55P03")
            throw error(CloudError::deadlineExceeded, QStringLiteral("The database did not answer in time."));
        qCWarning(lcServerStore).noquote()
            << "Database failure" << QString::fromStdString(e.sqlstate()) << firstLine(e.what());
        throw error(CloudError::internal, QStringLiteral("The database failed."));
    } catch (const std::exception& e) {
        qCWarning(lcServerStore).noquote() << "Database failure:" << firstLine(e.what());
        throw error(CloudError::internal, QStringLiteral("The database failed."));
    }
}

} // namespace server
