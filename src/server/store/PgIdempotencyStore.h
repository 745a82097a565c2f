#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace server {

class PgConnection;

// The idempotency keys of the writes and function calls of the last day, per account, each with
// the answer its request was given: a repeat of a request whose answer the client lost is
// answered again without doing the work twice. A key's record is written in the transaction of
// its request's work, so the two commit (or roll back) together. Not thread-safe: one store
// (and its connection) per thread.
class PgIdempotencyStore final {
public:
    using Clock = std::function<QDateTime()>;

    // How long a repeat is recognised.
    static constexpr qint64 keepMs = 24LL * 60 * 60 * 1000;
    // The largest answer kept for a repeat.
    static constexpr qsizetype maxAnswerBytes = 64 * 1024;
    // Expired records removed along with each claim: more than the one it adds, so the table
    // holds about a day of keys however long the server runs.
    static constexpr int expiredPerClaim = 8;

    struct Answer {
        int status = 200;
        QByteArray body;
    };
    struct Record {
        // What identifies the request that claimed the key (a hash of its path and body).
        QByteArray requestHash;
        Answer answer;
    };

    // The clock decides expiry; null = the system clock.
    explicit PgIdempotencyStore(PgConnection& connection, Clock clock = {});

    // The account's live record of `key`; absent when there is none or it has expired.
    std::optional<Record> find(const QString& uid, const QString& key);
    // Inside the open transaction: takes the key for the request, or false when a live record
    // holds it. A claim another open transaction holds is waited for (within the lock timeout):
    // false when that one commits, true when it rolls back. Removes a few expired records.
    bool claim(const QString& uid, const QString& key, const QByteArray& requestHash);
    // Inside the open transaction, after claim(): the answer a repeat is given. Throws
    // CloudError(internal) for an answer longer than maxAnswerBytes (rolling the request back).
    void record(const QString& uid, const QString& key, const Answer& answer);

private:
    qint64 nowMs() const;

    PgConnection& m_connection;
    Clock m_clock;
};

} // namespace server
