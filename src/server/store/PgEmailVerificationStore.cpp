/*
 * Issues one-time tokens that prove an e-mail address and remembers which accounts have done so.
 * issue() saves a token's hash and hands the plain token to the caller; withdraw() deletes it
 * again, pending() looks it up without spending it, recordWrongPassword() counts failed tries, and
 * consume() spends it and marks the account verified. A token is open while its used_ms is null
 * and its expires_ms lies ahead. Work passed to the connection may run twice, so results captured
 * outside it are set anew on each run.
 */
#include "server/store/PgEmailVerificationStore.h"

#include "cloud/CloudError.h"
#include "server/store/OneTimeToken.h"
#include "server/store/PgChangeFeed.h"
#include "server/store/PgConnection.h"
#include "server/store/PgText.h"

#include <QRandomGenerator>

#include <pqxx/pqxx>

namespace server {

using cloud::CloudError;

namespace {

// The bytes need no initial value, as generate() overwrites each of them. 32 bytes are 256 bits,
// which at 6 bits a character makes 43 characters; the URL alphabet without padding lets the token
// stand in a link unescaped.
QString newToken()
{
    // 32 random bytes: as hard to guess as a session token.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Asked by every request of a signed-in account.
constexpr const char* verifiedStatement = "email_verified";

} // namespace

PgEmailVerificationStore::PgEmailVerificationStore(PgConnection& connection, Clock clock)
    : m_connection(connection)
    , m_clock(std::move(clock))
{
    m_connection.prepare(verifiedStatement, "SELECT email_verified_ms IS NOT NULL FROM accounts WHERE uid = $1");
}

qint64 PgEmailVerificationStore::nowMs() const
{
    return (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
}

// The checks run in a fixed order under the account's lock: account, language, clean-up, limit,
// insert. Each early return leaves `issued` absent but ends the work normally, so what was written
// before it is kept.
std::optional<PgEmailVerificationStore::Issued> PgEmailVerificationStore::issue(
    const QString& uid, const QString& language, const Limit& limit)
{
    const QString token = newToken();
    std::optional<Issued> issued;
    m_connection.run(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        issued.reset();
        const qint64 now = nowMs();
        // The account's row lock makes the limit exact when two instances mail it at once.
        const pqxx::result account = transaction.exec_params(
            "SELECT email, email_verified_ms IS NOT NULL, coalesce(mail_language, '') FROM accounts WHERE uid = $1"
            " FOR UPDATE",
            textParameter(uid));
        if (account.empty() || account[0][1].as<bool>())
            return;
        QString mailLanguage = textOf(account[0][2]);
        // Saved before the limit is looked at, so a newly chosen language stays even when no token
        // is issued. An empty argument leaves the stored language as it is.
        if (!language.isEmpty()) {
            transaction.exec_params(
                "UPDATE accounts SET mail_language = $2 WHERE uid = $1", textParameter(uid), textParameter(language));
            mailLanguage = language;
        }
        // A row older than its hour counts for no limit any more.
        transaction.exec_params("DELETE FROM email_verifications WHERE expires_ms <= $1", now);
        // After the clean-up, the rows left were created less than an hour ago, so a plain count
        // is the hourly count. Spent tokens are counted too, as the query does not look at
        // used_ms.
        const pqxx::row sent = transaction.exec_params1(
            "SELECT count(*), coalesce(max(created_ms), 0) FROM email_verifications WHERE uid = $1",
            textParameter(uid));
        const int count = sent[0].as<int>();
        // With perHour 5 and minIntervalMs 60000, a second request 20 seconds after the first is
        // refused (20000 < 60000), and so is a sixth within the hour. The test for count > 0 keeps
        // the 0 that stands for "no row" from being taken as a time of issue.
        if (count >= limit.perHour || (count > 0 && now - sent[1].as<qint64>() < limit.minIntervalMs))
            return;
        transaction.exec_params(
            "INSERT INTO email_verifications (token_hash, uid, created_ms, expires_ms) VALUES ($1, $2, $3, $4)",
            tokenHash(token), textParameter(uid), now, now + tokenLifetimeMs);
        issued = Issued { token, textOf(account[0][0]), mailLanguage };
    });
    return issued;
}

// The row is found by the token's hash, the only form stored; an unknown token deletes nothing and
// raises no error.
void PgEmailVerificationStore::withdraw(const QString& token)
{
    m_connection.run(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        transaction.exec_params("DELETE FROM email_verifications WHERE token_hash = $1", tokenHash(token));
    });
}

std::optional<PgEmailVerificationStore::Pending> PgEmailVerificationStore::pending(const QString& token)
{
    std::optional<Pending> found;
    const qint64 now = nowMs();
    m_connection.read(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        // The bound is exclusive, matching the clean-up in issue(): a token created at 1000000
        // expires at 4600000 and is no longer found at exactly that time.
        const pqxx::result rows = transaction.exec_params(
            "SELECT a.uid, a.email, a.password_hash FROM email_verifications v JOIN accounts a ON a.uid = v.uid"
            " WHERE v.token_hash = $1 AND v.used_ms IS NULL AND v.expires_ms > $2",
            tokenHash(token), now);
        found.reset();
        if (!rows.empty())
            found = Pending { textOf(rows[0][0]), textOf(rows[0][1]), bytesOf(rows[0][2]) };
    });
    return found;
}

void PgEmailVerificationStore::recordWrongPassword(const QString& token)
{
    const qint64 now = nowMs();
    m_connection.run(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        // Both right-hand sides see the count from before the update, hence the repeated + 1: at 3
        // the count becomes 4 and the token stays open, at 4 it becomes 5 and used_ms is set.
        // Counting in one statement, without a read first, keeps two simultaneous tries from being
        // counted as one.
        transaction.exec_params("UPDATE email_verifications SET wrong_passwords = wrong_passwords + 1,"
                                " used_ms = CASE WHEN wrong_passwords + 1 >= $3 THEN $2 ELSE used_ms END"
                                " WHERE token_hash = $1 AND used_ms IS NULL",
            tokenHash(token), now, maxWrongPasswords);
    });
}

QString PgEmailVerificationStore::consume(const QString& token)
{
    QString uid;
    bool expired = false;
    m_connection.run(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        const qint64 now = nowMs();
        const SpentToken spent = spendToken(transaction, "email_verifications", token, now);
        uid = spent.uid;
        expired = spent.expired;
        if (uid.isEmpty())
            return;
        // coalesce keeps the time of the first verification when the account confirms again with
        // another token.
        transaction.exec_params(
            "UPDATE accounts SET email_verified_ms = coalesce(email_verified_ms, $2) WHERE uid = $1",
            textParameter(uid), now);
        // Closes the account's other open tokens in the same transaction, so older links stop
        // working together with the one used.
        transaction.exec_params(
            "UPDATE email_verifications SET used_ms = $2 WHERE uid = $1 AND used_ms IS NULL", textParameter(uid), now);
        // Sessions remembered as unverified are asked again everywhere.
        transaction.exec_params("SELECT " + PgChangeFeed::sessionsNoticeSql("$1"), textParameter(uid));
    });
    const auto refuse
        = [](const QString& text) { return CloudError(CloudError::authDomain, CloudError::invalidArgument, text); };
    // Refusals are thrown after run() has returned, not inside the work. Expiry is tested first,
    // so that an expired token gets its own message whether or not a uid came with it.
    if (expired)
        throw refuse(QStringLiteral("This verification link has expired."));
    if (uid.isEmpty())
        throw refuse(QStringLiteral("This verification link is not valid or was already used."));
    m_verified.insert(uid);
    return uid;
}

bool PgEmailVerificationStore::isVerified(const QString& uid)
{
    // A remembered yes saves the round trip. A no is not kept, so an account verified through
    // another instance is noticed on the next call.
    if (m_verified.contains(uid))
        return true;
    bool verified = false;
    m_connection.read(CloudError::databaseDomain, [&](pqxx::transaction_base& transaction) {
        const pqxx::result rows = transaction.exec_prepared(verifiedStatement, textParameter(uid));
        // An unknown account has no row and counts as not verified.
        verified = !rows.empty() && rows[0][0].as<bool>();
    });
    if (verified)
        m_verified.insert(uid);
    return verified;
}

} // namespace server
