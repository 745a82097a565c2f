#pragma once

#include "services/TeamRole.h"

#include <QDateTime>
#include <QString>

// What an invitation sent: returned to the team screens so they can confirm it.
struct InvitationEmailInfo {
    QString toEmail; // exactly as passed in
    QString teamName;
    QString inviterEmail; // "メンバー" when the inviting account has no address
    QDateTime expiresAt;
    TeamRole role = TeamRole::member;

    bool operator==(const InvitationEmailInfo&) const = default;
};
