#include "cloud/local/AccountManager.h"

#include "cloud/CloudError.h"
#include "cloud/Database.h"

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

} // namespace

AccountManager::AccountManager(AccountStore& store, PasswordHasher::Cost cost, Clock clock)
    : m_store(store)
    , m_hasher(cost)
    , m_clock(std::move(clock))
{
}

QString AccountManager::emailKey(const QString& email)
{
    return email.toLower();
}

void AccountManager::checkEmail(const QString& email) const
{
    // Anchored as a whole: "$" would also match before a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")));
    if (!pattern.match(email).hasMatch())
        throw CloudError::auth(CloudError::invalidEmail, QStringLiteral("The email address is badly formatted."));
}

void AccountManager::recordFailure(const QString& key)
{
    m_store.recordSignInFailure(key, nowMs());
}

QCoro::Task<AuthUser> AccountManager::createAccount(QString email, QString password)
{
    checkEmail(email);
    if (password.size() < minPasswordLength)
        throw CloudError::auth(CloudError::weakPassword,
            QStringLiteral("The password must be 6 characters long or more."),
            QStringLiteral("Password should be at least 6 characters"));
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

QCoro::Task<AuthUser> AccountManager::signIn(QString email, QString password)
{
    checkEmail(email);
    const QString key = emailKey(email);
    if (m_store.countSignInFailures(key, nowMs() - lockoutWindowMs) >= maxFailures)
        throw CloudError::auth(CloudError::tooManyRequests,
            QStringLiteral("Access to this account has been temporarily disabled due to many "
                           "failed login attempts. Try again later."));
    const std::optional<AccountRecord> account = m_store.findAccountByEmail(key);
    if (!account) {
        recordFailure(key);
        throw CloudError::auth(
            CloudError::userNotFound, QStringLiteral("There is no user record corresponding to this identifier."));
    }
    if (account->disabled)
        throw CloudError::auth(
            CloudError::userDisabled, QStringLiteral("The user account has been disabled by an administrator."));

    std::weak_ptr<int> alive = m_lifetime;
    const bool matches = co_await m_hasher.verify(account->passwordHash, password);
    if (alive.expired())
        throw gone();
    if (!matches) {
        recordFailure(key);
        throw CloudError::auth(
            CloudError::wrongPassword, QStringLiteral("The password is invalid or the user does not have a password."));
    }
    m_store.clearSignInFailures(key);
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
