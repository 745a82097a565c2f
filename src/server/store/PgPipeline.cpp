#include "server/store/PgPipeline.h"

#include <libpq-fe.h>

#include <optional>
#include <string_view>

namespace server {

namespace {

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

Result take(PGresult* result)
{
    return Result(result, PQclear);
}

std::string firstLine(const char* text)
{
    const std::string message = text ? text : "";
    return message.substr(0, message.find('\n'));
}

std::string connectionMessage(PGconn* connection)
{
    const std::string message = firstLine(PQerrorMessage(connection));
    return message.empty() ? "the connection was lost" : message;
}

bool sendOne(PGconn* connection, const PgStatement& statement)
{
    std::vector<const char*> values;
    values.reserve(statement.parameters.size());
    for (const std::string& parameter : statement.parameters)
        values.push_back(parameter.c_str());
    const int count = int(values.size());
    switch (statement.kind) {
    case PgStatement::Kind::sql:
        return PQsendQueryParams(
            connection, statement.text.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0);
    case PgStatement::Kind::prepared:
        return PQsendQueryPrepared(connection, statement.name.c_str(), count, values.data(), nullptr, nullptr, 0);
    case PgStatement::Kind::prepare:
        return PQsendPrepare(connection, statement.name.c_str(), statement.text.c_str(), 0, nullptr);
    }
    return false;
}

bool sendAll(PGconn* connection, const std::vector<PgStatement>& statements)
{
    if (!PQenterPipelineMode(connection))
        return false;
    for (const PgStatement& statement : statements) {
        if (!sendOne(connection, statement))
            return false;
    }
    return PQpipelineSync(connection);
}

// The failure of one statement, as libpqxx reports it.
struct Failure {
    std::string message;
    std::string sqlstate;
    int statement = -1;
    bool broken = false;
};

// The answer of one statement: its result, then the null that ends it.
Result readOne(PGconn* connection)
{
    Result result = take(PQgetResult(connection));
    if (result) {
        while (PGresult* extra = PQgetResult(connection))
            PQclear(extra);
    }
    return result;
}

std::optional<Failure> failureOf(PGconn* connection, const PGresult* result, int index)
{
    if (!result)
        return Failure { connectionMessage(connection), {}, index, true };
    switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_PIPELINE_ABORTED: // skipped after the failure already seen
        return std::nullopt;
    default:
        break;
    }
    const char* sqlstate = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    Failure failure { firstLine(PQresultErrorMessage(result)), sqlstate ? sqlstate : "", index, false };
    // Class 08 and a terminated session (57P01..57P03) end the connection.
    failure.broken = PQstatus(connection) == CONNECTION_BAD || failure.sqlstate.starts_with("08")
        || failure.sqlstate.starts_with("57P0");
    return failure;
}

// Reads up to the Sync (or until the connection is gone) and leaves pipeline mode.
std::optional<Failure> readAll(PGconn* connection, int statements, Result& last)
{
    std::optional<Failure> first;
    for (int i = 0; i < statements; ++i) {
        Result result = readOne(connection);
        std::optional<Failure> failure = failureOf(connection, result.get(), i);
        if (failure && !first)
            first = failure;
        if (PQstatus(connection) == CONNECTION_BAD) {
            if (!first)
                first = Failure { connectionMessage(connection), {}, i, true };
            first->broken = true;
            return first;
        }
        if (i == statements - 1)
            last = std::move(result);
    }
    Result sync = take(PQgetResult(connection));
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(connection)) {
        // Out of step with the database: the session cannot be trusted any more.
        if (!first)
            first = Failure { "the pipeline ended out of step", {}, statements, true };
        first->broken = true;
    }
    return first;
}

[[noreturn]] void raise(const Failure& failure, int commitIndex)
{
    if (failure.broken) {
        // The COMMIT may have run unless an earlier statement's answer shows the break.
        if (commitIndex >= 0 && (failure.statement < 0 || failure.statement >= commitIndex))
            throw pqxx::in_doubt_error(failure.message);
        throw PgPipelineBroken(failure.message);
    }
    // 40001 serialization failure, 40P01 deadlock: the whole transaction may run again.
    if (failure.sqlstate.starts_with("40"))
        throw pqxx::transaction_rollback(failure.message);
    throw pqxx::sql_error(failure.message, {}, failure.sqlstate.c_str());
}

} // namespace

PgRows::PgRows(PGresult* result)
    : m_result(result, PQclear)
{
}

int PgRows::size() const
{
    return m_result ? PQntuples(m_result.get()) : 0;
}

QByteArray PgRows::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

PgRows PgPipeline::run(PGconn* connection, const std::vector<PgStatement>& statements, bool endsWithCommit)
{
    const int commitIndex = endsWithCommit ? int(statements.size()) - 1 : -1;
    if (!connection)
        raise(Failure { "the connection was closed", {}, -1, true }, -1);
    // A failed send leaves what the database said (a terminated session's last words) to read.
    const bool sent = sendAll(connection, statements);
    Result last = take(nullptr);
    std::optional<Failure> failure = readAll(connection, int(statements.size()), last);
    if (!sent && !failure)
        failure = Failure { connectionMessage(connection), {}, -1, true };
    // A COMMIT of a transaction that failed earlier (outside this pipeline) rolls back quietly.
    if (!failure && endsWithCommit && std::string_view(PQcmdStatus(last.get())) != "COMMIT")
        failure = Failure { "the transaction was rolled back instead of committed", {}, commitIndex, false };
    if (failure)
        raise(*failure, commitIndex);
    return PgRows(last.release());
}

} // namespace server
