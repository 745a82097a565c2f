#include "server/store/PgAccountStore.h"

#include "cloud/CloudError.h"
#include "server/store/OneTimeToken.h"
#include "server/store/PgChangeFeed.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <QRandomGenerator>

#include <pqxx/pqxx>

namespace server {

using cloud::CloudError;
using cloud::local::AccountRecord;

namespace {

const QString& domain()
{
    return CloudError::databaseDomain;
}

// Asked by every request and every listener read: parsed and planned once per connection.
constexpr const char* sessionAccountStatement = "session_account";

// Every instance forgets what it remembered of the account's sessions when this commits (and
// only then): a session that just ended is refused everywhere as soon as the notice arrives.
std::string sessionsNotice(const std::string& uid)
{
    return "SELECT " + PgChangeFeed::sessionsNoticeSql(uid);
}

// An account that still holds its address: confirmed, made before addresses expired, or within
// the time its confirmation may take. `now` is the statement's parameter holding the time.
std::string liveAccountSql(const char* table, const char* now)
{
    const std::string t(table);
    return "(" + t + ".email_verified_ms IS NOT NULL OR " + t + ".unverified_expires_ms IS NULL OR " + t
        + ".unverified_expires_ms > " + now + ")";
}

AccountRecord accountOf(const pqxx::row& row)
{
    return AccountRecord { textOf(row[0]), textOf(row[1]), bytesOf(row[2]), row[3].as<bool>() };
}

} // namespace

PgAccountStore::PgAccountStore(PgConnection& connection, Clock clock)
    : m_connection(connection)
    , m_clock(std::move(clock))
{
    m_connection.prepare(sessionAccountStatement,
        "SELECT a.uid, a.email, a.password_hash, a.disabled FROM sessions s JOIN accounts a ON a.uid = s.uid"
        " WHERE s.token_hash = $1 AND s.expires_ms > $2 AND "
            + std::string(liveAccountSql("a", "$2")));
}

qint64 PgAccountStore::nowMs() const
{
    return (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

std::optional<AccountRecord> PgAccountStore::findAccount(const std::string& sql, const QString& key)
{
    std::optional<AccountRecord> account;
    const qint64 now = nowMs();
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows = transaction.exec_params(sql, textParameter(key), now);
        account.reset();
        if (!rows.empty())
            account = accountOf(rows[0]);
    });
    return account;
}

std::optional<AccountRecord> PgAccountStore::findAccountByEmail(const QString& emailKey)
{
    return findAccount("SELECT uid, email, password_hash, disabled FROM accounts a WHERE email_key = $1 AND "
            + liveAccountSql("a", "$2"),
        emailKey);
}

std::optional<AccountRecord> PgAccountStore::findAccountByUid(const QString& uid)
{
    return findAccount(
        "SELECT uid, email, password_hash, disabled FROM accounts a WHERE uid = $1 AND " + liveAccountSql("a", "$2"),
        uid);
}

bool PgAccountStore::insertAccount(const AccountRecord& account, const QString& emailKey, qint64 nowMs)
{
    bool inserted = false;
    std::optional<qint64> expiresMs;
    if (m_unverifiedLifetimeMs > 0)
        expiresMs = nowMs + m_unverifiedLifetimeMs;
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        // An account that never confirmed its address in time gives it up to whoever signs up
        // with it now (a squat of someone else's address ends here), and its sessions end.
        const pqxx::result expired = transaction.exec_params(
            "DELETE FROM accounts a WHERE email_key = $1 AND NOT " + liveAccountSql("a", "$2") + " RETURNING uid",
            textParameter(emailKey), nowMs);
        for (const pqxx::row& row : expired) {
            const std::string uid = row[0].as<std::string>();
            transaction.exec_params("DELETE FROM sessions WHERE uid = $1", uid);
            transaction.exec_params("DELETE FROM email_verifications WHERE uid = $1", uid);
            transaction.exec_params("DELETE FROM password_resets WHERE uid = $1", uid);
            transaction.exec_params(sessionsNotice("$1"), uid);
        }
        // Two instances signing up one address at once: the unique key lets exactly one in.
        const pqxx::result rows = transaction.exec_params(
            "INSERT INTO accounts (uid, email, email_key, password_hash, disabled, created_ms, unverified_expires_ms)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING RETURNING uid",
            textParameter(account.uid), textParameter(account.email), textParameter(emailKey),
            account.passwordHash.toStdString(), account.disabled, nowMs, expiresMs);
        inserted = !rows.empty();
    });
    return inserted;
}

void PgAccountStore::setAccountDisabled(const QString& emailKey, bool disabled)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params(
            "WITH changed AS (UPDATE accounts SET disabled = $2 WHERE email_key = $1 RETURNING uid) "
                + sessionsNotice("uid") + " FROM changed",
            textParameter(emailKey), disabled);
    });
}

void PgAccountStore::recordSignInFailure(const QString& emailKey, qint64 atMs)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        const std::string key = textParameter(emailKey);
        transaction.exec_params(
            "DELETE FROM sign_in_failures WHERE email_key = $1 AND at_ms < $2", key, atMs - failureRetentionMs);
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
        transaction.exec_params(
            "INSERT INTO sessions (token_hash, uid, created_ms, expires_ms) VALUES ($1, $2, $3, $4)", tokenHash(token),
            textParameter(uid), nowMs, nowMs + sessionLifetimeMs);
        if (m_maxSessionsPerAccount > 0) {
            // Sign-ins cannot pile up sessions (each with its own share of the limits that
            // count tokens): the oldest beyond the bound end, the new one never.
            transaction.exec_params("WITH ended AS (DELETE FROM sessions WHERE token_hash IN (SELECT token_hash "
                                    "FROM sessions WHERE uid = $1 AND token_hash <> $2 "
                                    "ORDER BY created_ms DESC, token_hash OFFSET $3) RETURNING uid) "
                    + sessionsNotice("uid") + " FROM ended",
                textParameter(uid), tokenHash(token), m_maxSessionsPerAccount - 1);
        }
    });
}

void PgAccountStore::endExpiredSessions()
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("WITH ended AS (DELETE FROM sessions WHERE expires_ms <= $1 RETURNING uid) "
                + sessionsNotice("uid") + " FROM (SELECT DISTINCT uid FROM ended) AS accounts",
            nowMs());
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

std::optional<AccountRecord> PgAccountStore::sessionAccount(const QString& token)
{
    // Every request and every listener read asks this: one round trip instead of two.
    std::optional<AccountRecord> account;
    const qint64 now = nowMs();
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows = transaction.exec_prepared(sessionAccountStatement, tokenHash(token), now);
        account.reset();
        if (!rows.empty())
            account = accountOf(rows[0]);
    });
    return account;
}

void PgAccountStore::deleteSession(const QString& token)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("WITH ended AS (DELETE FROM sessions WHERE token_hash = $1 RETURNING uid) "
                + sessionsNotice("uid") + " FROM ended",
            tokenHash(token));
    });
}

void PgAccountStore::deleteSessionsOf(const QString& uid)
{
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("DELETE FROM sessions WHERE uid = $1", textParameter(uid));
        transaction.exec_params(sessionsNotice("$1"), textParameter(uid));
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

std::optional<QString> PgAccountStore::createPasswordReset(const QString& emailKey, int perHour)
{
    const std::optional<IssuedReset> issued = issuePasswordReset(emailKey, perHour);
    return issued ? std::optional(issued->token) : std::nullopt;
}

std::optional<PgAccountStore::IssuedReset> PgAccountStore::issuePasswordReset(const QString& emailKey, int perHour)
{
    // Tokens are counted until they expire, so the hour is their lifetime.
    static_assert(passwordResetLifetimeMs == 60LL * 60 * 1000);
    // 32 random bytes: as hard to guess as a session token.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString token
        = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    std::optional<QString> email;
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        email.reset();
        const qint64 now = nowMs();
        transaction.exec_params("DELETE FROM password_resets WHERE expires_ms < $1", now);
        // Requests for one account on several instances at once wait here in turn, so each
        // counts the tokens the others made.
        transaction.exec_params("SELECT 1 FROM accounts WHERE email_key = $1 FOR UPDATE", textParameter(emailKey));
        const pqxx::result rows = transaction.exec_params(
            "INSERT INTO password_resets (token_hash, uid, expires_ms)"
            " SELECT $2, a.uid, $3 FROM accounts a WHERE a.email_key = $1"
            " AND (SELECT count(*) FROM password_resets r WHERE r.uid = a.uid AND r.expires_ms > $4) < $5"
            " RETURNING (SELECT email FROM accounts WHERE email_key = $1)",
            textParameter(emailKey), tokenHash(token), now + passwordResetLifetimeMs, now, perHour);
        if (!rows.empty())
            email = textOf(rows[0][0]);
    });
    if (!email)
        return std::nullopt;
    return IssuedReset { token, *email };
}

bool PgAccountStore::passwordResetUsable(const QString& token)
{
    return passwordResetAddress(token).has_value();
}

std::optional<QString> PgAccountStore::passwordResetAddress(const QString& token)
{
    std::optional<QString> email;
    const qint64 now = nowMs();
    m_connection.read(domain(), [&](pqxx::transaction_base& transaction) {
        email.reset();
        const pqxx::result rows
            = transaction.exec_params("SELECT a.email FROM password_resets r JOIN accounts a ON a.uid = r.uid"
                                      " WHERE r.token_hash = $1 AND r.used_ms IS NULL AND r.expires_ms > $2",
                tokenHash(token), now);
        if (!rows.empty())
            email = textOf(rows[0][0]);
    });
    return email;
}

QString PgAccountStore::consumePasswordReset(const QString& token, const QByteArray& newPasswordHash)
{
    const auto refuse
        = [](const QString& text) { return CloudError(CloudError::authDomain, CloudError::invalidArgument, text); };
    QString uid;
    bool expired = false;
    m_connection.run(domain(), [&](pqxx::transaction_base& transaction) {
        const qint64 now = nowMs();
        const SpentToken spent = spendToken(transaction, "password_resets", token, now);
        uid = spent.uid;
        expired = spent.expired;
        if (uid.isEmpty())
            return;
        // Only the address's mailbox had the link: the address is proven, and whoever signed up
        // with it before (and is signed in) loses the account with the sessions below.
        transaction.exec_params("UPDATE accounts SET password_hash = $2, email_verified_ms = "
                                "coalesce(email_verified_ms, $3) WHERE uid = $1",
            textParameter(uid), newPasswordHash.toStdString(), now);
        transaction.exec_params("DELETE FROM sessions WHERE uid = $1", textParameter(uid));
        transaction.exec_params(sessionsNotice("$1"), textParameter(uid));
        // The other links mailed to the account are spent with it: a link older than the one
        // just used must not set the password again.
        transaction.exec_params(
            "UPDATE password_resets SET used_ms = $2 WHERE uid = $1 AND used_ms IS NULL", textParameter(uid), now);
    });
    if (expired)
        throw refuse(QStringLiteral("This password reset link has expired. Ask for a new one."));
    if (uid.isEmpty())
        throw refuse(QStringLiteral("This password reset link is not valid or was already used. Ask for a new one."));
    return uid;
}

} // namespace server
