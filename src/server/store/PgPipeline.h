#pragma once

#include <QByteArray>

#include <pqxx/except>

#include <memory>
#include <string>
#include <vector>

// libpq's own declarations: its header stays out of the stores' headers.
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace server {

// One message of a pipeline, parameters as text.
struct PgStatement {
    enum class Kind {
        sql, // `text` with `parameters`
        prepared, // the statement prepared as `name` with `parameters`
        prepare, // prepares `text` as `name` on the connection
    };
    Kind kind = Kind::sql;
    std::string name;
    std::string text;
    std::vector<std::string> parameters;
};

// The rows one statement returned, as text.
class PgRows final {
public:
    explicit PgRows(PGresult* result = nullptr);

    int size() const;
    bool empty() const { return size() == 0; }
    QByteArray bytes(int row, int column) const;

private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> m_result;
};

// The connection broke during a pipeline, and nothing of it was committed.
class PgPipelineBroken final : public pqxx::broken_connection {
public:
    using pqxx::broken_connection::broken_connection;
};

// Sends several statements in one round trip (libpq's pipeline mode, one Sync at the end) and
// reads every answer; returns the last statement's rows. The database skips what follows a
// failed statement, so the failure thrown is the first one, as libpqxx would throw it
// (PgPipelineBroken, pqxx::transaction_rollback, pqxx::sql_error): one mapping turns both into
// CloudError. A pipeline that ends with COMMIT and loses its connection before an answer shows
// whether the COMMIT ran throws pqxx::in_doubt_error instead.
namespace PgPipeline {

PgRows run(PGconn* connection, const std::vector<PgStatement>& statements, bool endsWithCommit);

} // namespace PgPipeline

} // namespace server
