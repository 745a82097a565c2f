#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the dissolution call returns: the team stays usable until periodEndDate.
struct DissolveTeamResult {
    QDateTime periodEndDate;

    bool operator==(const DissolveTeamResult&) const = default;

    // The strict internet date-time of the call's "periodEndDate": "YYYY-MM-DDTHH:MM:SS"
    // followed by "Z" or a "+HH:MM"/"-HH:MM" offset. Fractional seconds, a missing zone, lower-case
    // letters or an impossible date or time give nothing.
    static std::optional<QDateTime> parseInternetDateTime(const QString& text);
};
