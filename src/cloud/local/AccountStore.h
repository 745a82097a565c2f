#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cloud::local {

struct AccountRecord {
    QString uid;
    QString email;
    QByteArray passwordHash;
    bool disabled = false;
};

// Where accounts, sign-in failures and sessions live (SQLite today). E-mail keys are the
// normalized addresses the account logic chooses. Failures throw CloudError.
class AccountStore {
public:
    virtual ~AccountStore() = default;

    virtual std::optional<AccountRecord> findAccountByEmail(const QString& emailKey) = 0;
    virtual std::optional<AccountRecord> findAccountByUid(const QString& uid) = 0;
    // False when an account with that e-mail key exists already.
    virtual bool insertAccount(const AccountRecord& account, const QString& emailKey, qint64 nowMs) = 0;
    virtual void setAccountDisabled(const QString& emailKey, bool disabled) = 0;

    virtual void recordSignInFailure(const QString& emailKey, qint64 atMs) = 0;
    virtual int countSignInFailures(const QString& emailKey, qint64 sinceMs) = 0;
    virtual void clearSignInFailures(const QString& emailKey) = 0;

    virtual void createSession(const QString& token, const QString& uid, qint64 nowMs) = 0;
    virtual std::optional<QString> sessionUid(const QString& token) = 0;
    // The account of a live session; a store that can join the two lookups does so.
    virtual std::optional<AccountRecord> sessionAccount(const QString& token)
    {
        const std::optional<QString> uid = sessionUid(token);
        return uid ? findAccountByUid(*uid) : std::nullopt;
    }
    virtual void deleteSession(const QString& token) = 0;
    // The session this installation keeps signed in, by slot (one slot per client).
    virtual void setCurrentSession(const QString& slot, const std::optional<QString>& token) = 0;
    virtual std::optional<QString> currentSession(const QString& slot) = 0;
};

} // namespace cloud::local
