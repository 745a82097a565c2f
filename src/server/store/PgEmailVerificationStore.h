#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace server {

class PgConnection;

// Whether an account has shown that it owns its e-mail address, and the one-time tokens of the
// verification links mailed to it (an hour each; only a token's SHA-256 is stored). Not
// thread-safe: one store (and its connection) per thread.
class PgEmailVerificationStore final {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 tokenLifetimeMs = 60LL * 60 * 1000;

    // How often an account may be mailed a link: never twice within `minIntervalMs`, at most
    // `perHour` times in any hour.
    struct Limit {
        qint64 minIntervalMs = 0;
        int perHour = 1;
    };

    // What the mail needs: the token, the account's address and its mail language ("ja", "en",
    // "zh"; empty when never given).
    struct Issued {
        QString token;
        QString email;
        QString language;
    };

    // The account a usable token (known, unused, unexpired) would confirm: its page names the
    // address and checks the account's password against the hash.
    struct Pending {
        QString uid;
        QString email;
        QByteArray passwordHash;
    };

    // Wrong passwords a link takes before it is spent: the page is no way to guess a password.
    static constexpr int maxWrongPasswords = 5;

    // The clock decides expiry and the limit; null = the system clock.
    explicit PgEmailVerificationStore(PgConnection& connection, Clock clock = {});

    // A new token for the account, or absent when it is unknown, already verified, or the limit
    // holds the mail back. `language` (when given) becomes the account's mail language first.
    std::optional<Issued> issue(const QString& uid, const QString& language, const Limit& limit);
    // Forgets a token whose mail was left out: it counts for no resend limit.
    void withdraw(const QString& token);
    std::optional<Pending> pending(const QString& token);
    // Counts a wrong password given with the token; the maxWrongPasswords-th spends it.
    void recordWrongPassword(const QString& token);
    // Uses the token once: marks the account's address verified and spends every other token of
    // the account, and returns its uid. Throws CloudError(auth, invalidArgument) for a token that
    // is unknown, already used or expired.
    QString consume(const QString& token);
    bool isVerified(const QString& uid);

private:
    qint64 nowMs() const;

    PgConnection& m_connection;
    Clock m_clock;
    // An address stays verified: asked on every request, a yes is remembered.
    QSet<QString> m_verified;
};

} // namespace server
