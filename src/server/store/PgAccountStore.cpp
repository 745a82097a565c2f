#include "server/store/PgAccountStore.h"

#include "cloud/CloudError.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <QCryptographicHash>

#include <pqxx/pqxx>

namespace server {

using cloud::CloudError;
using cloud::local::AccountRecord;

namespace {

const QString& domain()
{
    return CloudError::databaseDomain;
}

pqxx::binarystring tokenHash(const QString& token)
{
    const QByteArray hash = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return pqxx::binarystring(hash.constData(), std::size_t(hash.size()));
}

} // namespace

PgAccountStore::PgAccountStore(PgConnection& connection, Clock clock)
    : m_connection(connection)
    , m_clock(std::move(clock))
{
}

qint64 PgAccountStore::nowMs() const
{
    return (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

std::optional<AccountRecord> PgAccountStore::findAccount(const char* sql, const QString& key)
{
    std::optional<AccountRecord> account;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows = transaction.exec_params(sql, textParameter(key));
        account.reset();
        if (!rows.empty())
            account = AccountRecord{textOf(rows[0][0]), textOf(rows[0][1]), bytesOf(rows[0][2]), rows[0][3].as<bool>()};
    });
    return account;
}

std::optional<AccountRecord> PgAccountStore::findAccountByEmail(const QString& emailKey)
{
    return findAccount("SELECT uid, email, password_hash, disabled FROM accounts WHERE email_key = $1", emailKey);
}

std::optional<AccountRecord> PgAccountStore::findAccountByUid(const QString& uid)
{
    return findAccount("SELECT uid, email, password_hash, disabled FROM accounts WHERE uid = $1", uid);
}

bool PgAccountStore::insertAccount(const AccountRecord& account, const QString& emailKey, qint64 nowMs)
{
    bool inserted = false;
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        // Two instances signing up one address at once: the unique key lets exactly one in.
        const pqxx::result rows = transaction.exec_params(
            "INSERT INTO accounts (uid, email, email_key, password_hash, disabled, created_ms)"
            " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING RETURNING uid",
            textParameter(account.uid), textParameter(account.email), textParameter(emailKey),
            account.passwordHash.toStdString(), account.disabled, nowMs);
        inserted = !rows.empty();
    });
    return inserted;
}

void PgAccountStore::setAccountDisabled(const QString& emailKey, bool disabled)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("UPDATE accounts SET disabled = $2 WHERE email_key = $1", textParameter(emailKey),
                                disabled);
    });
}

void PgAccountStore::recordSignInFailure(const QString& emailKey, qint64 atMs)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        const std::string key = textParameter(emailKey);
        transaction.exec_params("DELETE FROM sign_in_failures WHERE email_key = $1 AND at_ms < $2", key,
                                atMs - failureRetentionMs);
        transaction.exec_params("INSERT INTO sign_in_failures (email_key, at_ms) VALUES ($1, $2)", key, atMs);
    });
}

int PgAccountStore::countSignInFailures(const QString& emailKey, qint64 sinceMs)
{
    int count = 0;
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        count = transaction
                    .exec_params1("SELECT count(*) FROM sign_in_failures WHERE email_key = $1 AND at_ms > $2",
                                  textParameter(emailKey), sinceMs)[0]
                    .as<int>();
    });
    return count;
}

void PgAccountStore::clearSignInFailures(const QString& emailKey)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("DELETE FROM sign_in_failures WHERE email_key = $1", textParameter(emailKey));
    });
}

void PgAccountStore::createSession(const QString& token, const QString& uid, qint64 nowMs)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        // Expired sessions go as new ones come, so the table holds only live ones (and a few).
        transaction.exec_params("DELETE FROM sessions WHERE expires_ms <= $1", nowMs);
        transaction.exec_params("INSERT INTO sessions (token_hash, uid, created_ms, expires_ms) VALUES ($1, $2, $3, $4)",
                                tokenHash(token), textParameter(uid), nowMs, nowMs + sessionLifetimeMs);
    });
}

std::optional<QString> PgAccountStore::sessionUid(const QString& token)
{
    std::optional<QString> uid;
    const qint64 now = nowMs();
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows = transaction.exec_params(
            "SELECT uid FROM sessions WHERE token_hash = $1 AND expires_ms > $2", tokenHash(token), now);
        uid.reset();
        if (!rows.empty())
            uid = textOf(rows[0][0]);
    });
    return uid;
}

void PgAccountStore::deleteSession(const QString& token)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("DELETE FROM sessions WHERE token_hash = $1", tokenHash(token));
    });
}

void PgAccountStore::deleteSessionsOf(const QString& uid)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("DELETE FROM sessions WHERE uid = $1", textParameter(uid));
    });
}

void PgAccountStore::setCurrentSession(const QString&, const std::optional<QString>&)
{
    throw CloudError::database(CloudError::unimplemented,
                               QStringLiteral("A server keeps no current session: each client keeps its own token."));
}

std::optional<QString> PgAccountStore::currentSession(const QString&)
{
    throw CloudError::database(CloudError::unimplemented,
                               QStringLiteral("A server keeps no current session: each client keeps its own token."));
}

} // namespace server
