#pragma once

#include "cloud/Database.h"
#include "services/PendingUsageCounts.h"
#include "services/UserData.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Counts one reply per call in the user's own monthly counter and, for a team member, also in
// the team's period counter. Belongs to the user service, whose published record says whom
// to count for; a record that is not the signed-in account's own is never counted for.
//
// Every use joins a queue first and is sent from there, one after the other in the order of
// the replies. A use the server could not be reached for stays queued (on disk when a file is
// given) and is sent again later with the same idempotency keys and the same writes, so it
// counts once however often it had to be sent. A refusal (the team gone, no right to write)
// drops that write: sending it again would be refused again.
class UsageCounter final : public QObject {
    Q_OBJECT

public:
    // What the counter reads of the service that owns it, each time it counts.
    struct Account {
        // The published record when it is the signed-in account's own; nothing otherwise.
        std::function<std::optional<UserData>()> writableUserData;
        // The published record, whoever's it is.
        std::function<std::optional<UserData>()> publishedUserData;
        std::function<QDateTime()> now;
    };

    // How long a queue that the server could not take waits before it is sent again: the
    // first wait, doubled after each failed round up to the last.
    struct RetryWaits {
        std::chrono::milliseconds first { 5000 };
        std::chrono::milliseconds last { 300000 };
    };

    // `db` must outlive the counter.
    UsageCounter(cloud::Database& db, Account account, QObject* parent = nullptr);
    // A caller still waiting hears that its use was not counted.
    ~UsageCounter() override;

    // Queues one use and sends the queue. Never throws. True once this use is counted; false,
    // after failed(), when it could not be counted now: still queued when the server was out
    // of reach, dropped when refused (a team member's reply may then be counted in one of the
    // two counters only). A caller need not wait: the use is queued before this returns.
    QCoro::Task<bool> increment();

    // Keeps the queue in `path` from now on, with the uses a previous run left there.
    void useFile(const QString& path);
    void setRetryWaits(RetryWaits waits) { m_retryWaits = waits; }
    // Sends what is queued for the signed-in account now (its record was just published).
    void sendPending();
    const PendingUsageCounts& pending() const { return m_pending; }

    // The month the user's document stores with its counter, as the latest snapshot said. The
    // published copy may already show a new month at 0 while the document still counts an
    // old one: the owner keeps this in step with the snapshots it publishes.
    void setStoredMonth(const QString& month) { m_storedMonth = month; }
    void forgetStoredMonth() { m_storedMonth.clear(); }

signals:
    // Why nothing was counted, in the words the user sees.
    void failed(const QString& message);

private:
    enum class Outcome { counted, dropped, unreachable };

    QCoro::Task<> drain();
    QCoro::Task<Outcome> send(QString id);
    // The two counters. Each decides its write once (kept with the use) and sends it.
    QCoro::Task<Outcome> incrementPersonalUsage(PendingUsageCount count);
    QCoro::Task<Outcome> incrementTeamUsage(PendingUsageCount count);
    // Sends one decided write; on failure reports `failure` and logs `logPrefix` + the error.
    QCoro::Task<Outcome> commit(PendingUsageCount::Write write, QString failure, QString logPrefix);
    PendingUsageCount::Write decidePersonalWrite(const PendingUsageCount& count) const;
    QString storedMonthFor(const QString& uid) const;
    bool isOfAPastMonth(const PendingUsageCount& count) const;
    // Reports the missing record when the published one is not `uid`'s own.
    bool mayCountFor(const QString& uid);
    void retryLater();
    // Tells the caller waiting for `id`, if any, whether it was counted.
    void answer(const QString& id, bool counted);

    cloud::Database& m_db;
    Account m_account;
    QString m_storedMonth;
    PendingUsageCounts m_pending;
    RetryWaits m_retryWaits;
    std::chrono::milliseconds m_nextWait { 0 };
    QTimer m_retry;
    bool m_draining = false;
    // The callers waiting for their use's outcome, by the use's id.
    QHash<QString, std::shared_ptr<QPromise<bool>>> m_waiting;
};
