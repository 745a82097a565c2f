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
//
// The lock-out counts failures per account and client (the address a server sees; empty in the
// app), so that guessing from one place cannot lock the owner out everywhere else. Failures
// from everywhere together only brake the account: while it is under attack, a client that has
// just failed waits brakeSpacingMs before its next try, and a client without a recent failure
// (the owner) goes straight through.
class AccountManager final {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int maxFailures = 5;
    static constexpr qint64 lockoutWindowMs = 10 * 60 * 1000;
    static constexpr int brakeFailures = 20;
    static constexpr qint64 brakeSpacingMs = 2 * 60 * 1000;
    static constexpr int minPasswordLength = 6;
    // The longest address mail can carry (RFC 5321 path less its brackets).
    static constexpr int maxEmailLength = 254;

    // `hashSlots`: where hashing runs (see PasswordHasher); null in the app.
    AccountManager(
        AccountStore& store, PasswordHasher::Cost cost, Clock clock, std::shared_ptr<HashSlots> hashSlots = {});

    QCoro::Task<AuthUser> createAccount(QString email, QString password);
    // `client`: who is asking (the server's view of the client address); the lock-out is per
    // account and client.
    QCoro::Task<AuthUser> signIn(QString email, QString password, QString client = {});
    // There is no mail transport on this machine: always fails, with the reason.
    void sendPasswordReset(const QString& email);

    // A new session token for the account.
    QString openSession(const QString& uid);
    void closeSession(const QString& token);
    // The user of a stored session; absent when the session or its account is gone or disabled.
    std::optional<AuthUser> userForSession(const QString& token);

    void setAccountDisabled(const QString& email, bool disabled);

    // Addresses are the same account whatever their spelling (MailAddress::key).
    static QString emailKey(const QString& email);
    // Throws CloudError(auth, invalidEmail) unless `email` looks like an address of at most
    // maxEmailLength characters.
    static void checkEmail(const QString& email);

private:
    qint64 nowMs() const { return m_clock().toMSecsSinceEpoch(); }
    void checkLockout(const QString& key, const QString& clientKey, qint64 now);
    void recordFailure(const QString& key, const QString& clientKey);

    AccountStore& m_store;
    PasswordHasher m_hasher;
    Clock m_clock;
    // Lets a coroutine that resumes after hashing know whether the manager still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace cloud::local
