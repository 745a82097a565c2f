#include "server/store/PgConnection.h"

#include "server/store/PgRawConnection.h"
#include "server/store/StoreLogging.h"

#include <libpq-fe.h>
#include <pqxx/pqxx>

namespace server {

namespace {

// A statement that runs away (or waits on a lock for ever) is stopped: the caller sees
// deadlineExceeded instead of a server thread stuck until restart. The application name shows
// in pg_stat_activity, so an operator can tell the server's sessions apart.
constexpr const char* sessionSettings
    = "SET statement_timeout = '30s'; SET lock_timeout = '10s'; SET application_name = 'quibly-server'";

// More queued writes than this go out without waiting for a statement that needs an answer:
// their answers, unread while the pipeline is sent, must fit in the sockets' buffers.
constexpr std::size_t maxQueued = 100;

// The first line of a server message: the rest (DETAIL, CONTEXT) may quote row values.
QString firstLine(const char* message)
{
    const QString text = QString::fromUtf8(message).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0);
}

// The names the pipelines prepare their statements under: libpqxx keeps its own record of what
// it prepared under the plain names.
const std::string pipelinePrefix = "pipelined_";

PgStatement sql(std::string text)
{
    return PgStatement { PgStatement::Kind::sql, {}, std::move(text), {} };
}

} // namespace

PgConnection::PgConnection(std::string url, Timeouts timeouts)
    : m_url(std::move(url))
    // One statement, so that it can travel in a pipeline with BEGIN: set_config(..., true) is
    // SET LOCAL.
    , m_transactionSettings("SELECT set_config('lock_timeout', '" + std::to_string(timeouts.lock.count())
          + "ms', true), set_config('statement_timeout', '" + std::to_string(timeouts.statement.count()) + "ms', true)")
{
    try {
        connection();
    } catch (...) {
        fail(cloud::CloudError::databaseDomain);
    }
}

PgConnection::~PgConnection() = default;

PgRawConnection& PgConnection::connection()
{
    if (m_connection && !m_connection->is_open())
        dropConnection();
    if (!m_connection) {
        auto connection = std::make_unique<PgRawConnection>(m_url);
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

void PgConnection::dropConnection()
{
    // The transaction refers to its connection: it goes first.
    m_transaction.reset();
    m_queued.clear();
    m_begun = false;
    m_connection.reset();
    m_pipelinePrepared.clear();
}

void PgConnection::begin()
{
    if (m_transaction)
        throw cloud::CloudError::database(
            cloud::CloudError::failedPrecondition, QStringLiteral("A transaction is already open."));
    try {
        // BEGIN itself waits for the transaction's first statement. libpqxx only carries
        // statements here: BEGIN, COMMIT and ROLLBACK are this class's.
        m_transaction = std::make_unique<pqxx::nontransaction>(connection());
        m_begun = false;
        m_queued.clear();
    } catch (...) {
        m_transaction.reset();
        fail(cloud::CloudError::databaseDomain);
    }
}

PgStatement PgConnection::preparedStatement(const std::string& name, std::vector<std::string> parameters)
{
    return PgStatement { PgStatement::Kind::prepared, pipelinePrefix + name, {}, std::move(parameters) };
}

PgRows PgConnection::send(std::optional<PgStatement> last, bool commit)
{
    std::vector<PgStatement> statements = std::move(m_queued);
    m_queued.clear();
    if (last)
        statements.push_back(std::move(*last));
    const bool beginning = !m_begun;
    // From here on the database may be inside the transaction (also when a statement after
    // BEGIN fails): a rollback must tell it.
    m_begun = true;
    try {
        return runPipeline(statements, beginning, commit);
    } catch (const PgPipelineBroken&) {
        // A session the server closed while idle shows only on use. When this pipeline began
        // the transaction, nothing of it can have been committed (a COMMIT that may have run
        // throws in_doubt_error instead), so one fresh connection may take it all again.
        if (!beginning)
            throw;
        dropConnection();
        m_transaction = std::make_unique<pqxx::nontransaction>(connection());
        m_begun = true;
        return runPipeline(statements, true, commit);
    }
}

PgRows PgConnection::runPipeline(const std::vector<PgStatement>& work, bool beginning, bool commit)
{
    std::vector<PgStatement> statements;
    // Statements this connection has not prepared yet are prepared first, in the same round
    // trip: a preparation outlasts a transaction that fails after it.
    std::set<std::string> preparing;
    for (const PgStatement& statement : work) {
        if (statement.kind != PgStatement::Kind::prepared || m_pipelinePrepared.contains(statement.name)
            || !preparing.insert(statement.name).second)
            continue;
        statements.push_back(PgStatement { PgStatement::Kind::prepare, statement.name,
            m_statements.at(statement.name.substr(pipelinePrefix.size())), {} });
    }
    if (beginning) {
        statements.push_back(sql("BEGIN"));
        statements.push_back(sql(m_transactionSettings));
    }
    statements.insert(statements.end(), work.begin(), work.end());
    if (commit)
        statements.push_back(sql("COMMIT"));
    try {
        PgRows rows = PgPipeline::run(m_connection->handle(), statements, commit);
        m_pipelinePrepared.insert(preparing.begin(), preparing.end());
        return rows;
    } catch (const pqxx::broken_connection&) {
        throw; // the connection and what it prepared are dropped
    } catch (...) {
        m_pipelinePrepared.insert(preparing.begin(), preparing.end());
        throw;
    }
}

PgRows PgConnection::fetch(const QString& domain, const std::string& statement, std::vector<std::string> parameters)
{
    if (!m_transaction)
        throw cloud::CloudError(
            domain, cloud::CloudError::failedPrecondition, QStringLiteral("No transaction is open."));
    try {
        return send(preparedStatement(statement, std::move(parameters)), false);
    } catch (...) {
        fail(domain);
    }
}

void PgConnection::queue(const QString& domain, const std::string& statement, std::vector<std::string> parameters)
{
    if (!m_transaction)
        throw cloud::CloudError(
            domain, cloud::CloudError::failedPrecondition, QStringLiteral("No transaction is open."));
    m_queued.push_back(preparedStatement(statement, std::move(parameters)));
    if (m_queued.size() < maxQueued)
        return;
    try {
        send(std::nullopt, false);
    } catch (...) {
        fail(domain);
    }
}

void PgConnection::commit()
{
    if (!m_transaction)
        throw cloud::CloudError::database(
            cloud::CloudError::failedPrecondition, QStringLiteral("No transaction is open."));
    try {
        // Nothing reached the database: there is nothing to commit.
        if (m_begun || !m_queued.empty())
            send(std::nullopt, true);
        m_transaction->commit();
    } catch (...) {
        // A failed commit ends the transaction too.
        rollback();
        fail(cloud::CloudError::databaseDomain);
    }
    m_transaction.reset();
    m_begun = false;
}

void PgConnection::rollback()
{
    if (!m_transaction)
        return;
    const bool begun = m_begun;
    m_queued.clear();
    m_begun = false;
    m_transaction.reset();
    if (!begun || !m_connection)
        return;
    PGresult* result = PQexec(m_connection->handle(), "ROLLBACK");
    const bool rolledBack = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    // The connection is gone (the server rolled back on its side) or out of step: a fresh
    // one comes with the next use.
    if (!rolledBack)
        dropConnection();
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
            // What waits goes first, in order: the work may read what it wrote.
            if (!m_begun || !m_queued.empty())
                send(std::nullopt, false);
            work(*m_transaction);
            return;
        }
        try {
            runOnce<Transaction>(work);
        } catch (const pqxx::broken_connection&) {
            // Nothing was committed (a lost commit throws in_doubt_error instead): one fresh
            // connection is tried, as in begin().
            dropConnection();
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
    } catch (const CloudError&) {
        throw;
    } catch (const pqxx::broken_connection& e) {
        // Whatever was open died with the connection; the next call connects again.
        dropConnection();
        qCWarning(lcServerStore) << "Database connection lost:" << firstLine(e.what());
        throw error(CloudError::unavailable, QStringLiteral("The database cannot be reached."));
    } catch (const pqxx::in_doubt_error&) {
        dropConnection();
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
