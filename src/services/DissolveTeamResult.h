#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What the dissolution call returns: the team stays usable until periodEndDate.
struct DissolveTeamResult {
    QDateTime periodEndDate;
    // The members whose notice e-mail was not queued (by address where known). Nothing when the
    // answer did not say, as an older server's does not: then nobody can tell who was told.
    std::optional<QStringList> unnotifiedMembers;

    bool operator==(const DissolveTeamResult&) const = default;

    // The strict internet date-time of the call's "periodEndDate": "YYYY-MM-DDTHH:MM:SS"
    // followed by "Z" or a "+HH:MM"/"-HH:MM" offset. Fractional seconds, a missing zone, lower-case
    // letters or an impossible date or time give nothing.
    static std::optional<QDateTime> parseInternetDateTime(const QString& text);
};
