#pragma once

#include "cloud/DocumentFields.h"
#include "cloud/Value.h"
#include "services/RecordDecodeError.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

// One team's document in "teams" (document id = teamId). A plain value.
struct TeamData {
    // The document's field names.
    using Key = cloud::DocumentFields::Team;

    QString teamId;
    QString name;
    std::optional<QString> logoURL;
    QStringList adminIds; // the first entry is the primary administrator (the creator)
    QStringList memberIds; // administrators included
    std::optional<QString> customPrompt;
    qint64 totalUsageCount = 0; // replies of all members in the current period
    qint64 billingAnchorDay = 1; // day of the month (1 to 31) on which a period begins
    QDateTime currentPeriodStart;
    QDateTime createdAt;
    QDateTime updatedAt;

    // A new team created by `creatorUid` at `now`: the creator is its only administrator and
    // member, the first period starts at `now` and is anchored on now's local day of month.
    static TeamData create(const QString& teamId, const QString& name, const QString& creatorUid, const QDateTime& now);

    bool isAdmin(const QString& uid) const { return adminIds.contains(uid); }
    bool isMember(const QString& uid) const { return memberIds.contains(uid); }
    bool isPrimaryAdmin(const QString& uid) const { return !adminIds.isEmpty() && adminIds.first() == uid; }

    // Local midnight of the anchor day in the month after the month of currentPeriodStart,
    // or of that month's last day when it is shorter. Never fails: falls back to the plain
    // one-month addition, then to currentPeriodStart.
    QDateTime nextPeriodStart() const;
    // 28 when the year and month make no date.
    static int daysInMonth(int year, int month);

    // At or after nextPeriodStart(): counter 0 and the start moved by exactly one period,
    // however many periods have passed.
    void resetPeriodIfNeeded(const QDateTime& now);

    cloud::ValueMap encode() const;
    static std::optional<TeamData> decode(const cloud::ValueMap& document, RecordDecodeError* error = nullptr);

    bool operator==(const TeamData&) const = default;
};
