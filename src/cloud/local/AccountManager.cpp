#include "cloud/local/AccountManager.h"

#include "cloud/CloudError.h"
#include "cloud/Database.h"
#include "common/MailAddress.h"

#include <QRegularExpression>

#include <sodium.h>

namespace cloud::local {

namespace {

CloudError gone()
{
    return CloudError::auth(CloudError::internalError, QStringLiteral("The account service was closed."));
}

QString newUid()
{
    // 28 letters and digits, like the ids people know from hosted services.
    return Database::generateId() + Database::generateId().left(8);
}

QString newToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

CloudError lockedOut()
{
    return CloudError::auth(CloudError::tooManyRequests,
        QStringLiteral("Access to this account has been temporarily disabled due to many "
                       "failed login attempts. Try again later."));
}

// The failures of one client for one account are counted under a key of their own in the same
// table as the account's: a line break never occurs in an address.
QString clientFailureKey(const QString& key, const QString& client)
{
    return key + QLatin1Char('\n') + client;
}

} // namespace

AccountManager::AccountManager(
    AccountStore& store, PasswordHasher::Cost cost, Clock clock, std::shared_ptr<HashSlots> hashSlots)
    : m_store(store)
    , m_hasher(cost, std::move(hashSlots))
    , m_clock(std::move(clock))
{
}

QString AccountManager::emailKey(const QString& email)
{
    return MailAddress::key(email);
}

void AccountManager::checkEmail(const QString& email)
{
    // Anchored as a whole: "$" would also match before a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")));
    // The length first: a long text never reaches the pattern or the store.
    if (email.size() > maxEmailLength)
        throw CloudError::auth(CloudError::invalidEmail,
            QStringLiteral("The email address is too long (at most %1 characters).").arg(maxEmailLength));
    if (!pattern.match(email).hasMatch())
        throw CloudError::auth(CloudError::invalidEmail, QStringLiteral("The email address is badly formatted."));
}

void AccountManager::checkLockout(const QString& key, const QString& clientKey, qint64 now)
{
    if (m_store.countSignInFailures(clientKey, now - lockoutWindowMs) >= maxFailures)
        throw lockedOut();
    const bool underAttack = m_store.countSignInFailures(key, now - lockoutWindowMs) >= brakeFailures;
    if (underAttack && m_store.countSignInFailures(clientKey, now - brakeSpacingMs) > 0)
        throw lockedOut();
}

void AccountManager::recordFailure(const QString& key, const QString& clientKey)
{
    const qint64 now = nowMs();
    m_store.recordSignInFailure(key, now);
    m_store.recordSignInFailure(clientKey, now);
}

QCoro::Task<AuthUser> AccountManager::createAccount(QString email, QString password)
{
    checkEmail(email);
    if (password.size() < minPasswordLength)
        throw CloudError::auth(CloudError::weakPassword,
            QStringLiteral("The password must be 6 characters long or more."),
            QStringLiteral("Password should be at least 6 characters"));
    // The account shows the address as typed: a spelling that only looks like another one (a
    // Kelvin sign for a K) would show one address and be another's.
    if (!MailAddress::isNormalized(email))
        throw CloudError::auth(CloudError::invalidEmail, QStringLiteral("The email address is badly formatted."));
    const QString key = emailKey(email);
    if (m_store.findAccountByEmail(key))
        throw CloudError::auth(
            CloudError::emailAlreadyInUse, QStringLiteral("The email address is already in use by another account."));

    std::weak_ptr<int> alive = m_lifetime;
    const QByteArray hash = co_await m_hasher.hash(password);
    if (alive.expired())
        throw gone();

    const AccountRecord account { newUid(), email, hash, false };
    // Another sign-up for the address may have finished while the hash was computed.
    if (!m_store.insertAccount(account, key, nowMs()))
        throw CloudError::auth(
            CloudError::emailAlreadyInUse, QStringLiteral("The email address is already in use by another account."));
    co_return AuthUser { account.uid, account.email };
}

QCoro::Task<AuthUser> AccountManager::signIn(QString email, QString password, QString client)
{
    checkEmail(email);
    const QString key = emailKey(email);
    const QString clientKey = clientFailureKey(key, client);
    checkLockout(key, clientKey, nowMs());
    const std::optional<AccountRecord> account = m_store.findAccountByEmail(key);
    if (account && account->disabled)
        throw CloudError::auth(
            CloudError::userDisabled, QStringLiteral("The user account has been disabled by an administrator."));

    // An unknown address is checked against a decoy: it takes as long as a known one. (A named
    // value, not a temporary: GCC 12 destroys temporaries inside a co_await expression twice.)
    const QByteArray storedHash = account ? account->passwordHash : m_hasher.decoyHash();
    std::weak_ptr<int> alive = m_lifetime;
    const bool matches = co_await m_hasher.verify(storedHash, password);
    if (alive.expired())
        throw gone();
    if (!account) {
        recordFailure(key, clientKey);
        throw CloudError::auth(
            CloudError::userNotFound, QStringLiteral("There is no user record corresponding to this identifier."));
    }
    if (!matches) {
        recordFailure(key, clientKey);
        throw CloudError::auth(
            CloudError::wrongPassword, QStringLiteral("The password is invalid or the user does not have a password."));
    }
    // The account's own count stays: it tells of an attack that this sign-in does not end.
    m_store.clearSignInFailures(clientKey);
    co_return AuthUser { account->uid, account->email };
}

void AccountManager::sendPasswordReset(const QString& email)
{
    checkEmail(email);
    if (!m_store.findAccountByEmail(emailKey(email)))
        throw CloudError::auth(
            CloudError::userNotFound, QStringLiteral("There is no user record corresponding to this identifier."));
    // The same store serves the embedded backend and the server, so the text names neither.
    throw CloudError::auth(CloudError::internalError,
        QStringLiteral("Password reset e-mails cannot be sent: no mail service is set up for "
                       "these accounts."),
        QStringLiteral("No mail transport is configured for the account store."));
}

QString AccountManager::openSession(const QString& uid)
{
    const QString token = newToken();
    m_store.createSession(token, uid, nowMs());
    return token;
}

void AccountManager::closeSession(const QString& token)
{
    m_store.deleteSession(token);
}

std::optional<AuthUser> AccountManager::userForSession(const QString& token)
{
    const std::optional<AccountRecord> account = m_store.sessionAccount(token);
    if (!account || account->disabled)
        return std::nullopt;
    return AuthUser { account->uid, account->email };
}

void AccountManager::setAccountDisabled(const QString& email, bool disabled)
{
    m_store.setAccountDisabled(emailKey(email), disabled);
}

} // namespace cloud::local
