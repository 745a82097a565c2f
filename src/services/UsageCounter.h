#pragma once

#include "cloud/Database.h"
#include "services/UserData.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Counts one reply per call in the user's own monthly counter and, for a team member, also in
// the team's period counter. Belongs to the user service, whose published record says whom
// to count for; a record that is not the signed-in account's own is never counted for.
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

    // `db` must outlive the counter.
    UsageCounter(cloud::Database& db, Account account, QObject* parent = nullptr);

    // Never throws; false, after failed(), when a counter could not be written (a team
    // member's reply may then be counted in one of the two only).
    QCoro::Task<bool> increment();

    // The month the user's document stores with its counter, as the latest snapshot said. The
    // published copy may already show a new month at 0 while the document still counts an
    // old one: the owner keeps this in step with the snapshots it publishes.
    void setStoredMonth(const QString& month) { m_storedMonth = month; }
    void forgetStoredMonth() { m_storedMonth.clear(); }

signals:
    // Why nothing was counted, in the words the user sees.
    void failed(const QString& message);

private:
    QCoro::Task<bool> incrementTeam(UserData user, QString teamId);
    QCoro::Task<bool> incrementPersonal(UserData user);
    // Reports the missing record when the published one is not `uid`'s own.
    bool mayCountFor(const QString& uid);

    cloud::Database& m_db;
    Account m_account;
    QString m_storedMonth;
};
