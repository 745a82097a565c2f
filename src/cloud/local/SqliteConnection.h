#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace cloud::local {

// One SQLite connection with cached prepared statements. Every value goes in through a bound
// parameter, never into the SQL text. Failures throw CloudError (database domain, unavailable).
class SqliteConnection final {
public:
    // A prepared statement in use: bind, step, read columns. Resets itself when it goes away.
    class Statement final {
    public:
        explicit Statement(SqliteConnection& connection, sqlite3_stmt* statement);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        Statement& bind(int index, const QString& text);
        Statement& bind(int index, qint64 number);
        Statement& bindBlob(int index, const QByteArray& bytes);

        // True while a row is available.
        bool step();
        // Runs a statement that returns no rows.
        void run();

        QString text(int column) const;
        qint64 integer(int column) const;
        QByteArray blob(int column) const;

    private:
        SqliteConnection& m_connection;
        sqlite3_stmt* m_statement;
    };

    // Opens (creating when needed) the database at the path; ":memory:" for a private in-memory one.
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs SQL without parameters (schema, pragmas, transaction control).
    void execute(const char* sql);
    // The statement for this SQL text, prepared once and kept.
    Statement prepare(const QByteArray& sql);
    // Changes whenever another connection commits to the same file.
    qint64 dataVersion();

    [[noreturn]] void fail(const char* what) const;

private:
    sqlite3* m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt*> m_statements;
};

} // namespace cloud::local
