#pragma once

#include "cloud/Value.h"
#include "server/mail/MailRateLimit.h"
#include "server/mail/MailRetryPolicy.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace pqxx {
class transaction_base;
}

namespace server {

class PgConnection;

// The outbox over the documents of the "mail" collection. Each new document is queued by the
// database itself; its delivery state (attempts, next attempt, sent time, the relay's answer)
// is kept in a table beside the documents, so recording an attempt changes no document and
// wakes no listener, and clients, which only ever see documents, never see it.
//
// claimNext() hands a due message to exactly one caller among all server instances (the row
// is taken with FOR UPDATE SKIP LOCKED and leased for the outbox's lease); the caller then
// records how the attempt ended. A message whose sender died mid-attempt, or before its record
// was written, is due again when the lease ends. Not thread-safe: one outbox (and its connection)
// per thread.
class PgMailOutbox final {
public:
    using Clock = std::function<QDateTime()>;

    // Longer than the slowest relay's answer (SmtpSender's total timeout), or a message still
    // being sent is taken over and sent twice.
    static constexpr qint64 defaultLeaseMs = 5LL * 60 * 1000;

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

    // The clock decides what is due; null = the system clock. `leaseMs`: how long a claim holds.
    explicit PgMailOutbox(PgConnection& connection, Clock clock = {}, qint64 leaseMs = defaultLeaseMs);

    // The due message with the earliest attempt time that no one else holds, now leased to the
    // caller; absent when none is due. Runs in a short transaction of its own.
    std::optional<Claimed> claimNext();
    // Records the end of the claimed attempt: sent, again at decision.nextAttemptAt, or failed.
    // Does nothing when the lease was lost meanwhile (another instance took the message over).
    void record(const Claimed& claimed, const MailRetryPolicy::Decision& decision, const QString& answer);

    std::optional<Delivery> delivery(const QString& id);
    // The earliest time a queued message is due; absent when none waits.
    std::optional<QDateTime> nextDueAt();

    // Mail that failed for good, oldest first: for an operator to look at, then queue again.
    struct FailedMail {
        QString id;
        QString to;
        int attempts = 0;
        QString answer; // the relay's last answer, or why the message could not be made
        cloud::ValueMap document;
        QDateTime queuedAt;
    };
    QList<FailedMail> failedMail();
    // Gives every failed mail a fresh round of attempts from now; returns how many. The relay's
    // last answer stays until the next attempt's replaces it.
    int requeueFailed();
    // Gives one failed mail a fresh round, with `document` as its new content when given (a new
    // link in place of one that was dropped); false when it is not (or no longer) failed.
    bool requeue(const QString& id, const std::optional<cloud::ValueMap>& document = std::nullopt);

    // What to do with the mails beyond a limit.
    enum class Overflow {
        // Any full limit throws its refusal: the write that queues them fails as a whole (a
        // client's invitations, which are the point of the write).
        refuse,
        // A mail whose recipient's limit is full is left out (the caller does not queue it); the
        // account's and team's counts grow past their limits without holding it back, so that
        // invitations sent earlier never keep a dissolution's notices or a reset mail from going.
        dropPastRecipientLimit,
        // Counted, never held back: a mail that must go whatever the counts say (the confirmation
        // right after a sign-up, which sign-ups per client address already bound).
        countOnly,
    };
    // The one count of every e-mail the server queues, whoever caused it (a client's write, a
    // function, a password reset, an address check): counts `mails` against the hourly limits of
    // their accounts, teams and recipients and returns, for each, whether it is admitted (and
    // counted). With `refuse`, throws the refusal (CloudError resourceExhausted) when one does not fit. Call it once
    // for all the mails of a write, in the write's transaction, after the last of them is known (so a write that fails
    // returns its count, and no intermediate state is counted); concurrent calls for one key queue up on a lock.
    QList<bool> charge(const QList<MailCharge>& mails, const MailRateLimit& limits, Overflow overflow);
    // What was counted under one account, team or recipient (and its kind of mail) within the
    // hour before now.
    qint64 queuedInLastHour(MailRateLimit::Kind kind, const QString& name, MailPurpose purpose = MailPurpose::notice);

private:
    // Tells every instance's worker that a mail is due again.
    void wakeWorkers(
        pqxx::transaction_base& transaction, const QString& id, const std::optional<cloud::ValueMap>& document);

    qint64 nowMs() const;

    PgConnection& m_connection;
    Clock m_clock;
    qint64 m_leaseMs;
};

} // namespace server
