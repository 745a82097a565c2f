#pragma once

#include "cloud/Authentication.h"
#include "cloud/local/AccountStore.h"
#include "cloud/local/PasswordHasher.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace cloud::local {

// The account rules: address and password checks, the sign-in lock-out, hashing and sessions,
// over an AccountStore. Failures throw CloudError in the auth domain with the 17xxx codes.
class AccountManager final {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int maxFailures = 5;
    static constexpr qint64 lockoutWindowMs = 10 * 60 * 1000;
    static constexpr int minPasswordLength = 6;

    AccountManager(AccountStore& store, PasswordHasher::Cost cost, Clock clock);

    QCoro::Task<AuthUser> createAccount(QString email, QString password);
    QCoro::Task<AuthUser> signIn(QString email, QString password);
    // There is no mail transport on this machine: always fails, with the reason.
    void sendPasswordReset(const QString& email);

    // A new session token for the account.
    QString openSession(const QString& uid);
    void closeSession(const QString& token);
    // The user of a stored session; absent when the session or its account is gone or disabled.
    std::optional<AuthUser> userForSession(const QString& token);

    void setAccountDisabled(const QString& email, bool disabled);

    // Addresses are the same account whatever their letter case.
    static QString emailKey(const QString& email);

private:
    qint64 nowMs() const { return m_clock().toMSecsSinceEpoch(); }
    void checkEmail(const QString& email) const;
    void recordFailure(const QString& key);

    AccountStore& m_store;
    PasswordHasher m_hasher;
    Clock m_clock;
    // Lets a coroutine that resumes after hashing know whether the manager still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace cloud::local
