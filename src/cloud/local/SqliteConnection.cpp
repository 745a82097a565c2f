/*
 * Wraps a SQLite handle and keeps each statement it prepares for reuse under its SQL text.
 * prepare() lends the cached statement as a Statement object, which is bound, stepped and read,
 * and whose destructor makes it ready for the next use. Errors while running SQL go through
 * fail(), which logs and throws.
 */
#include "cloud/local/SqliteConnection.h"

#include "cloud/CloudError.h"
#include "cloud/CloudLogging.h"

#include <sqlite3.h>

namespace cloud::local {

namespace {

// Another process may hold the write lock for a moment; wait briefly instead of failing.
constexpr int busyTimeoutMs = 2000;

} // namespace

SqliteConnection::SqliteConnection(const QString& path)
{
    // With NOMUTEX SQLite does no locking of its own around this handle, so only one thread at a
    // time may use the connection and its statements.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which owns the message and needs closing.
        // The text is copied first, and the close happens here because a throwing constructor gets
        // no destructor call.
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw CloudError::database(
            CloudError::unavailable, QStringLiteral("The local database cannot be opened: %1").arg(message));
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteConnection::~SqliteConnection()
{
    // sqlite3_close() refuses while statements are not finalized, so they go first.
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void SqliteConnection::fail(const char* what) const
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    qCWarning(lcCloud) << what << message;
    throw CloudError::database(CloudError::unavailable,
        QStringLiteral("The local database failed (%1): %2").arg(QString::fromUtf8(what), message));
}

void SqliteConnection::execute(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("execute");
}

SqliteConnection::Statement SqliteConnection::prepare(const QByteArray& sql)
{
    // One SQL text has one statement, so two live Statement objects for the same text would share
    // cursor and bindings; let the first go before preparing that text again.
    sqlite3_stmt*& statement = m_statements[sql];
    if (!statement
        && sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            != SQLITE_OK) {
        m_statements.remove(sql);
        fail("prepare");
    }
    return Statement(*this, statement);
}

qint64 SqliteConnection::dataVersion()
{
    Statement statement = prepare("PRAGMA data_version");
    return statement.step() ? statement.integer(0) : 0;
}

SqliteConnection::Statement::Statement(SqliteConnection& connection, sqlite3_stmt* statement)
    : m_connection(connection)
    , m_statement(statement)
{
}

SqliteConnection::Statement::~Statement()
{
    // Resetting ends the read the statement held but keeps its bound values, hence the separate
    // clearing.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // TRANSIENT makes SQLite copy the bytes, since `utf8` is gone on return.
    if (sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_connection.fail("bind");
    return *this;
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(int index, qint64 number)
{
    if (sqlite3_bind_int64(m_statement, index, number) != SQLITE_OK)
        m_connection.fail("bind");
    return *this;
}

SqliteConnection::Statement& SqliteConnection::Statement::bindBlob(int index, const QByteArray& bytes)
{
    if (sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_connection.fail("bind");
    return *this;
}

bool SqliteConnection::Statement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    m_connection.fail("step");
}

void SqliteConnection::Statement::run()
{
    while (step()) { }
}

QString SqliteConnection::Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The text is fetched before its length, so that the byte count is that of the UTF-8 form. A
    // NULL column gives an empty string.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

qint64 SqliteConnection::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QByteArray SqliteConnection::Statement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

} // namespace cloud::local
