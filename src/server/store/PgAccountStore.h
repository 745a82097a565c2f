#pragma once

#include "cloud/local/AccountStore.h"

#include <QDateTime>

#include <functional>

namespace server {

class PgConnection;

// Accounts, sign-in failures and sessions in PostgreSQL, shared by every server instance.
// Sessions expire `sessionLifetimeMs` after they were opened, and only a token's SHA-256 is
// stored. Not thread-safe: one store (and its connection) per thread.
//
// The "current session" slots of the interface belong to a client installation (which account
// this desktop keeps signed in); a server has no such thing, since each client keeps its own
// token. They throw CloudError(unimplemented) rather than keep tokens in clear here.
class PgAccountStore final : public cloud::local::AccountStore {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 sessionLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
    // Failures older than this are dropped as new ones come in (the lock-out looks back far less).
    static constexpr qint64 failureRetentionMs = 24LL * 60 * 60 * 1000;

    // The clock decides session expiry; null = the system clock.
    explicit PgAccountStore(PgConnection& connection, Clock clock = {});

    std::optional<cloud::local::AccountRecord> findAccountByEmail(const QString& emailKey) override;
    std::optional<cloud::local::AccountRecord> findAccountByUid(const QString& uid) override;
    bool insertAccount(const cloud::local::AccountRecord& account, const QString& emailKey, qint64 nowMs) override;
    void setAccountDisabled(const QString& emailKey, bool disabled) override;
    void recordSignInFailure(const QString& emailKey, qint64 atMs) override;
    int countSignInFailures(const QString& emailKey, qint64 sinceMs) override;
    void clearSignInFailures(const QString& emailKey) override;
    void createSession(const QString& token, const QString& uid, qint64 nowMs) override;
    // Absent for an unknown or expired token.
    std::optional<QString> sessionUid(const QString& token) override;
    std::optional<cloud::local::AccountRecord> sessionAccount(const QString& token) override;
    void deleteSession(const QString& token) override;
    void setCurrentSession(const QString& slot, const std::optional<QString>& token) override;
    std::optional<QString> currentSession(const QString& slot) override;

    // How long an account made from now on may hold its address without confirming it (a server
    // that sends mail, where addresses can be confirmed); 0, as at first: for ever. After that it
    // is found neither by address nor by session, and a sign-up of the address replaces it.
    void setUnverifiedLifetime(qint64 ms) { m_unverifiedLifetimeMs = ms; }
    static constexpr qint64 defaultUnverifiedLifetimeMs = 7LL * 24 * 60 * 60 * 1000;

    // Ends every session of the account (after a password change, or when it is disabled).
    void deleteSessionsOf(const QString& uid);

    // Sessions one account keeps: a new one beyond this ends its oldest (announced, so their
    // listeners close too). 0: no bound.
    void setMaxSessionsPerAccount(int sessions) { m_maxSessionsPerAccount = sessions; }

    // Ends the sessions whose time is up and announces each account, as a sign-out would: a
    // lookup refuses them anyway, but their listeners close only when told.
    void endExpiredSessions();

    static constexpr qint64 passwordResetLifetimeMs = 60LL * 60 * 1000;
    static constexpr int defaultResetsPerHour = 3;
    // A new one-time token for the account of that e-mail key, valid for an hour (earlier
    // tokens stay valid until they expire); absent when there is no such account or when
    // `perHour` tokens were made for it in the last hour. Only the token's SHA-256 is stored:
    // the token itself exists only in the mail. The same statements run whether or not the
    // address has an account, so the time taken does not tell.
    std::optional<QString> createPasswordReset(const QString& emailKey, int perHour = defaultResetsPerHour);
    // The same, with the address stored on the account: the one its mail goes to, whatever
    // spelling the request used.
    struct IssuedReset {
        QString token;
        QString email;
    };
    std::optional<IssuedReset> issuePasswordReset(const QString& emailKey, int perHour = defaultResetsPerHour);
    // Whether the token is known, unused and unexpired.
    bool passwordResetUsable(const QString& token);
    // For such a token, the address stored on its account (the reset page names it); absent
    // otherwise. Reads only: the token stays as usable as it was.
    std::optional<QString> passwordResetAddress(const QString& token);
    // Uses the token once: sets the new password hash, marks the address verified (the link came
    // through its mailbox) and ends every session of the account, in one transaction, and
    // returns the account's uid. Throws CloudError(auth, invalidArgument)
    // for a token that is unknown, already used or expired (nothing changes then).
    QString consumePasswordReset(const QString& token, const QByteArray& newPasswordHash);

private:
    std::optional<cloud::local::AccountRecord> findAccount(const std::string& sql, const QString& key);
    qint64 nowMs() const;

    PgConnection& m_connection;
    Clock m_clock;
    int m_maxSessionsPerAccount = 0;
    qint64 m_unverifiedLifetimeMs = 0;
};

} // namespace server
