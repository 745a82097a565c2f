#pragma once

#include "cloud/Value.h"
#include "server/mail/MailRateLimit.h"
#include "server/mail/MailRetryPolicy.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace server {

class PgConnection;

// The outbox over the documents of the "mail" collection. Each new document is queued by the
// database itself; its delivery state (attempts, next attempt, sent time, the relay's answer)
// is kept in a table beside the documents, so recording an attempt changes no document and
// wakes no listener, and clients, which only ever see documents, never see it.
//
// claimNext() hands a due message to exactly one caller among all server instances (the row
// is taken with FOR UPDATE SKIP LOCKED and leased until `leaseMs` later); the caller then
// records how the attempt ended. A message whose sender died mid-attempt is due again when
// the lease ends. Not thread-safe: one outbox (and its connection) per thread.
class PgMailOutbox final {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 leaseMs = 5LL * 60 * 1000;

    struct Claimed {
        QString id;
        cloud::ValueMap document;
        int attempt = 0; // 1 for the first
    };

    struct Delivery {
        enum class State { queued, sending, sent, failed };
        State state = State::queued;
        int attempts = 0;
        QDateTime nextAttemptAt;
        QDateTime sentAt; // invalid until sent
        QString answer; // the relay's last answer, or why the message could not be made
    };

    // The clock decides what is due; null = the system clock.
    explicit PgMailOutbox(PgConnection& connection, Clock clock = {});

    // The due message with the earliest attempt time that no one else holds, now leased to the
    // caller; absent when none is due. Runs in a short transaction of its own.
    std::optional<Claimed> claimNext();
    // Records the end of the claimed attempt: sent, again at decision.nextAttemptAt, or failed.
    // Does nothing when the lease was lost meanwhile (another instance took the message over).
    void record(const Claimed& claimed, const MailRetryPolicy::Decision& decision, const QString& answer);

    std::optional<Delivery> delivery(const QString& id);
    // The earliest time a queued message is due; absent when none waits.
    std::optional<QDateTime> nextDueAt();

    // For a write of a client that creates `adding` mail documents for the team: counts them
    // against the team's hourly limit, or throws the limit's refusal (CloudError
    // resourceExhausted) when they do not fit. Call it in the write's transaction so that a
    // write that fails returns its count; concurrent calls for one team queue up on a lock.
    void admit(const QString& teamId, int adding, const MailRateLimit& limit);
    // What the team has queued within the hour before now.
    qint64 queuedInLastHour(const QString& teamId);

private:
    qint64 nowMs() const;

    PgConnection& m_connection;
    Clock m_clock;
};

} // namespace server
