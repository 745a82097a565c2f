/*
 * Keeps documents, accounts, sign-in failures and sessions in one SQLite database. A document is
 * stored whole as an encoded blob, and its text fields are copied into document_fields, which
 * query() joins to find matches; store() and remove() keep the two tables in step. Opening creates
 * the tables and then brings older rows up to date. store() and the other writers open no
 * transaction themselves, so steps that belong together go between begin() and commit(), with
 * rollback() on failure.
 */
#include "cloud/local/SqliteStore.h"

#include "cloud/CloudError.h"
#include "cloud/DocumentFields.h"
#include "cloud/local/ValueCodec.h"
#include "common/AccountKeys.h"
#include "common/AppConstants.h"
#include "common/MailAddress.h"

#include <algorithm>

namespace cloud::local {

namespace {

// IF NOT EXISTS lets this run at every opening. The key of document_fields leads with collection,
// field and value, so an equality filter reads one stretch of it; the extra index serves lookups
// by document. No foreign keys tie the tables, so deleting a row removes nothing elsewhere.
const char* const schema = R"SQL(
CREATE TABLE IF NOT EXISTS documents (
  collection TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY (collection, id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS document_fields (
  collection TEXT NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL, id TEXT NOT NULL,
  PRIMARY KEY (collection, field, value, id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS document_fields_by_document ON document_fields (collection, id);
CREATE TABLE IF NOT EXISTS accounts (
  uid TEXT PRIMARY KEY, email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL, disabled INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sign_in_failures (email_key TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sign_in_failures_by_key ON sign_in_failures (email_key, at_ms);
CREATE TABLE IF NOT EXISTS sessions (token TEXT PRIMARY KEY, uid TEXT NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS current_sessions (slot TEXT PRIMARY KEY, token TEXT NOT NULL);
)SQL";

// The SQL of an equality query with `filterCount` filters. Only the number of joins varies;
// every field name and value is a bound parameter (?1 collection, then field/value pairs).
QByteArray querySql(int filterCount)
{
    if (filterCount == 0)
        return "SELECT d.id, d.data FROM documents d WHERE d.collection = ?1";
    QByteArray sql = "SELECT d.id, d.data FROM document_fields f1"
                     " JOIN documents d ON d.collection = f1.collection AND d.id = f1.id";
    // Filter i uses parameters 2i and 2i+1: the second filter gets ?4 and ?5, after ?1 for the
    // collection and ?2 and ?3 for the first. The connection thus caches one statement per number
    // of filters.
    for (int i = 2; i <= filterCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        sql += " JOIN document_fields f" + n + " ON f" + n + ".collection = f1.collection AND f" + n
            + ".id = f1.id AND f" + n + ".field = ?" + QByteArray::number(2 * i) + " AND f" + n + ".value = ?"
            + QByteArray::number(2 * i + 1);
    }
    sql += " WHERE f1.collection = ?1 AND f1.field = ?2 AND f1.value = ?3";
    return sql;
}

} // namespace

SqliteStore::SqliteStore(const QString& path)
    : m_connection(path)
{
    // An in-memory database cannot use WAL. The mode is set before the migration because it cannot
    // change inside a transaction.
    if (path != QLatin1String(":memory:"))
        m_connection.execute("PRAGMA journal_mode=WAL");
    // WAL with NORMAL stays consistent after a crash; a power cut may lose the last commits.
    m_connection.execute("PRAGMA synchronous=NORMAL");
    createSchema();
}

void SqliteStore::createSchema()
{
    m_connection.execute(schema);
    migrate();
}

// A new file answers 0, so it passes through the steps too, with empty tables.
qint64 SqliteStore::dataSteps()
{
    auto statement = m_connection.prepare("PRAGMA user_version");
    return statement.step() ? statement.integer(0) : 0;
}

void SqliteStore::migrate()
{
    if (dataSteps() >= dataStepCount)
        return;
    // Read again under the write lock: another process may be opening the same file.
    begin();
    try {
        const qint64 done = dataSteps();
        if (done < 1)
            keyInvitations();
        if (done < 2)
            rekeyAccounts();
        m_connection.execute("PRAGMA user_version = 2");
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

// Gives stored invitations a key derived from their email. Rows are collected first and stored
// once the SELECT is done, so the loop never walks a table it is changing.
void SqliteStore::keyInvitations()
{
    const QString collection = AppConstants::FirestoreCollection::invitations;
    QList<std::pair<QString, ValueMap>> keyed;
    {
        auto statement = m_connection.prepare("SELECT id, data FROM documents WHERE collection = ?1");
        statement.bind(1, collection);
        while (statement.step()) {
            ValueMap data;
            try {
                data = ValueCodec::decode(statement.blob(1));
            } catch (const CloudError&) {
                // A row that cannot be decoded stays as it is; letting the error out would roll
                // back the migration and keep the database from opening.
                continue;
            }
            const auto email = data.constFind(DocumentFields::Invitation::email);
            if (data.contains(DocumentFields::Invitation::emailKey) || email == data.cend() || !email->string())
                continue;
            const QString key = MailAddress::key(*email->string());
            data.insert(DocumentFields::Invitation::emailKey, Value(key));
            keyed.append({ statement.text(0), data });
        }
    }
    for (const auto& [id, data] : keyed)
        store(collection, id, data);
}

void SqliteStore::rekeyAccounts()
{
    QList<AccountKeys::Stored> accounts;
    {
        auto statement = m_connection.prepare("SELECT uid, email, email_key, created_ms FROM accounts");
        while (statement.step())
            accounts.append({ statement.text(0), statement.text(1), statement.text(2), false, statement.integer(3) });
    }
    const std::vector<AccountKeys::Change> changes = AccountKeys::changes(accounts);
    // email_key is UNIQUE, so the new keys need two passes. If one account moves from x to y while
    // another moves from y to z, writing y at once would collide. A placeholder built from the
    // unique uid first frees the old keys of the changing accounts; the second pass then writes
    // the final ones.
    for (const AccountKeys::Change& change : changes) {
        auto statement = m_connection.prepare("UPDATE accounts SET email_key = 'rekey:' || uid WHERE uid = ?1");
        statement.bind(1, change.uid);
        statement.step();
    }
    for (const AccountKeys::Change& change : changes) {
        auto statement = m_connection.prepare("UPDATE accounts SET email_key = ?2 WHERE uid = ?1");
        statement.bind(1, change.uid).bind(2, change.key);
        statement.step();
    }
}

// nullopt means there is no such document; a blob that cannot be decoded throws instead.
std::optional<ValueMap> SqliteStore::load(const QString& collection, const QString& id)
{
    auto statement = m_connection.prepare("SELECT data FROM documents WHERE collection = ?1 AND id = ?2");
    statement.bind(1, collection).bind(2, id);
    if (!statement.step())
        return std::nullopt;
    return ValueCodec::decode(statement.blob(0));
}

// Replaces the whole document, so fields absent from `data` are gone afterwards. Outside a
// transaction each statement commits alone, and another connection could see the document with
// only some of its field rows.
void SqliteStore::store(const QString& collection, const QString& id, const ValueMap& data)
{
    {
        auto statement = m_connection.prepare("INSERT INTO documents (collection, id, data) VALUES (?1, ?2, ?3)"
                                              " ON CONFLICT (collection, id) DO UPDATE SET data = excluded.data");
        statement.bind(1, collection).bind(2, id).bindBlob(3, ValueCodec::encode(data));
        statement.run();
    }
    {
        // Old field rows go first: if a text turns from "open" to "closed", its old row would
        // still match "open", and an unchanged text would break the primary key on insert.
        auto statement = m_connection.prepare("DELETE FROM document_fields WHERE collection = ?1 AND id = ?2");
        statement.bind(1, collection).bind(2, id);
        statement.run();
    }
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QString* text = it.value().string();
        // Only top-level texts get a row, so a field holding a number or a list cannot be matched
        // by a filter.
        if (!text)
            continue;
        auto statement = m_connection.prepare(
            "INSERT INTO document_fields (collection, field, value, id) VALUES (?1, ?2, ?3, ?4)");
        statement.bind(1, collection).bind(2, it.key()).bind(3, *text).bind(4, id);
        statement.run();
    }
}

void SqliteStore::remove(const QString& collection, const QString& id)
{
    {
        auto statement = m_connection.prepare("DELETE FROM documents WHERE collection = ?1 AND id = ?2");
        statement.bind(1, collection).bind(2, id);
        statement.run();
    }
    auto statement = m_connection.prepare("DELETE FROM document_fields WHERE collection = ?1 AND id = ?2");
    statement.bind(1, collection).bind(2, id);
    statement.run();
}

QList<DocumentSnapshot> SqliteStore::query(const Query& query)
{
    const QList<QueryFilter>& filters = query.filters();
    auto statement = m_connection.prepare(querySql(int(filters.size())));
    statement.bind(1, query.collection());
    for (int i = 0; i < filters.size(); ++i)
        statement.bind(2 * i + 2, filters[i].field).bind(2 * i + 3, filters[i].value);
    QList<DocumentSnapshot> documents;
    while (statement.step())
        documents.append({ query.collection(), statement.text(0), true, ValueCodec::decode(statement.blob(1)) });
    // SQL promises no order without ORDER BY; sorting by id gives the same list for the same data.
    // A document appears once, since each of its fields has at most one row.
    std::sort(documents.begin(), documents.end(),
        [](const DocumentSnapshot& a, const DocumentSnapshot& b) { return a.id < b.id; });
    return documents;
}

// SQLite does not nest transactions: a second begin() before commit() or rollback() throws. So
// does a lock that another process holds past the busy timeout.
void SqliteStore::begin()
{
    // IMMEDIATE takes the write lock up front, so a read-modify-write (increment, array union)
    // cannot interleave with another process's write.
    m_connection.execute("BEGIN IMMEDIATE");
}

void SqliteStore::commit()
{
    m_connection.execute("COMMIT");
}

void SqliteStore::rollback()
{
    m_connection.execute("ROLLBACK");
}

std::optional<AccountRecord> SqliteStore::findAccountByEmail(const QString& emailKey)
{
    auto statement
        = m_connection.prepare("SELECT uid, email, password_hash, disabled FROM accounts WHERE email_key = ?1");
    statement.bind(1, emailKey);
    if (!statement.step())
        return std::nullopt;
    return AccountRecord { statement.text(0), statement.text(1), statement.blob(2), statement.integer(3) != 0 };
}

std::optional<AccountRecord> SqliteStore::findAccountByUid(const QString& uid)
{
    auto statement = m_connection.prepare("SELECT uid, email, password_hash, disabled FROM accounts WHERE uid = ?1");
    statement.bind(1, uid);
    if (!statement.step())
        return std::nullopt;
    return AccountRecord { statement.text(0), statement.text(1), statement.blob(2), statement.integer(3) != 0 };
}

// Returns false when the email key is taken: the insert then does nothing, and the lookup finds no
// row under the new uid. This relies on `account.uid` being unused so far.
bool SqliteStore::insertAccount(const AccountRecord& account, const QString& emailKey, qint64 nowMs)
{
    auto statement
        = m_connection.prepare("INSERT INTO accounts (uid, email, email_key, password_hash, disabled, created_ms)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING");
    statement.bind(1, account.uid).bind(2, account.email).bind(3, emailKey);
    statement.bind(4, QString::fromLatin1(account.passwordHash)).bind(5, qint64(account.disabled ? 1 : 0));
    statement.bind(6, nowMs);
    statement.run();
    return findAccountByUid(account.uid).has_value();
}

// An unknown key changes nothing. Session rows of the account stay until endSessions() runs.
void SqliteStore::setAccountDisabled(const QString& emailKey, bool disabled)
{
    auto statement = m_connection.prepare("UPDATE accounts SET disabled = ?2 WHERE email_key = ?1");
    statement.bind(1, emailKey).bind(2, qint64(disabled ? 1 : 0));
    statement.run();
}

void SqliteStore::recordSignInFailure(const QString& emailKey, qint64 atMs)
{
    auto statement = m_connection.prepare("INSERT INTO sign_in_failures (email_key, at_ms) VALUES (?1, ?2)");
    statement.bind(1, emailKey).bind(2, atMs);
    statement.run();
}

int SqliteStore::countSignInFailures(const QString& emailKey, qint64 sinceMs)
{
    // The bound is exclusive: with `sinceMs` 1000, a failure at 1000 is not counted and one at
    // 1001 is.
    auto statement = m_connection.prepare("SELECT COUNT(*) FROM sign_in_failures WHERE email_key = ?1 AND at_ms > ?2");
    statement.bind(1, emailKey).bind(2, sinceMs);
    return statement.step() ? int(statement.integer(0)) : 0;
}

void SqliteStore::clearSignInFailures(const QString& emailKey)
{
    auto statement = m_connection.prepare("DELETE FROM sign_in_failures WHERE email_key = ?1");
    statement.bind(1, emailKey);
    statement.run();
}

// A token already in the table breaks the primary key and throws, so each call needs a new one.
void SqliteStore::createSession(const QString& token, const QString& uid, qint64 nowMs)
{
    auto statement = m_connection.prepare("INSERT INTO sessions (token, uid, created_ms) VALUES (?1, ?2, ?3)");
    statement.bind(1, token).bind(2, uid).bind(3, nowMs);
    statement.run();
}

std::optional<QString> SqliteStore::sessionUid(const QString& token)
{
    auto statement = m_connection.prepare("SELECT uid FROM sessions WHERE token = ?1");
    statement.bind(1, token);
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

void SqliteStore::deleteSession(const QString& token)
{
    auto statement = m_connection.prepare("DELETE FROM sessions WHERE token = ?1");
    statement.bind(1, token);
    statement.run();
}

// Ends the sessions created at or before the given moment, and those of disabled accounts whatever
// their age. RETURNING yields a uid per deleted row, so rows for u1, u1 and u2 come back as u1 and
// u2.
QStringList SqliteStore::endSessions(qint64 openedBeforeMs)
{
    auto statement = m_connection.prepare(
        "DELETE FROM sessions WHERE created_ms <= ?1 OR uid IN (SELECT uid FROM accounts WHERE disabled <> 0)"
        " RETURNING uid");
    statement.bind(1, openedBeforeMs);
    QStringList accounts;
    while (statement.step()) {
        const QString uid = statement.text(0);
        if (!accounts.contains(uid))
            accounts.append(uid);
    }
    return accounts;
}

// A slot holds at most one token: a new one replaces the old, and nullopt empties the slot. The
// sessions table is not touched either way.
void SqliteStore::setCurrentSession(const QString& slot, const std::optional<QString>& token)
{
    if (!token) {
        auto statement = m_connection.prepare("DELETE FROM current_sessions WHERE slot = ?1");
        statement.bind(1, slot);
        statement.run();
        return;
    }
    auto statement = m_connection.prepare("INSERT INTO current_sessions (slot, token) VALUES (?1, ?2)"
                                          " ON CONFLICT (slot) DO UPDATE SET token = excluded.token");
    statement.bind(1, slot).bind(2, *token);
    statement.run();
}

// The token is returned as stored; sessionUid() tells whether its session still exists.
std::optional<QString> SqliteStore::currentSession(const QString& slot)
{
    auto statement = m_connection.prepare("SELECT token FROM current_sessions WHERE slot = ?1");
    statement.bind(1, slot);
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

} // namespace cloud::local
