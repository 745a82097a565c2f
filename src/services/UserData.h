#pragma once

#include "cloud/DocumentFields.h"
#include "cloud/Value.h"
#include "services/RecordDecodeError.h"
#include "services/TeamRole.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

// One user's document in "users" (document id = uid). A plain value: services copy it,
// change their copy and hand copies on.
struct UserData {
    // Document keys, for the services that update single fields.
    using Key = cloud::DocumentFields::User;

    QString uid;
    QString email; // empty for an account without an address
    qint64 usageCount = 0; // replies counted in usageResetMonth
    QString usageResetMonth; // "yyyy-MM", local calendar
    std::optional<QString> teamId;
    std::optional<TeamRole> teamRole;
    // The settings texts stay plain texts: the settings store decides what an unknown value means.
    std::optional<QString> selectedLanguage;
    std::optional<QString> replyTone;
    std::optional<QStringList> userNames;
    std::optional<QString> customPrompt;
    std::optional<QString> triggerKey;
    QDateTime createdAt;
    QDateTime updatedAt;

    UserData() = default;
    // The record of a new account: counter 0 in the month of `now`, default settings,
    // no team. createdAt and updatedAt are the same instant.
    UserData(const QString& uid, const QString& email, const QDateTime& now);
    UserData(const QString& uid, const QString& email);

    // When the month of `now` (local calendar) is not usageResetMonth, the counter starts
    // again at 0 in that month. Any difference resets, a stored month in the future too.
    void resetMonthlyUsageIfNeeded(const QDateTime& now);

    cloud::ValueMap encode() const;
    // The record, or nothing when the document is unreadable (the reason in *error).
    static std::optional<UserData> decode(const cloud::ValueMap& document, RecordDecodeError* error = nullptr);

    bool operator==(const UserData&) const = default;
};
