#pragma once

#include "cloud/Value.h"
#include "services/TeamRole.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The invitation e-mail, written as a document into "mail" for the cloud side to send.
// Always Japanese, whatever the interface language; the expiry is shown in the inviting
// device's time zone.
namespace InvitationEmail {

// The inviter as named in the mail: the account's address, or "メンバー" without one.
QString inviterName(const std::optional<QString>& inviterEmail);

QString subject(const QString& teamName);
QString textBody(const QString& inviterName, const QString& teamName, TeamRole role, const QDateTime& expiresAt);
// Every inserted value is escaped; nothing else in the mail is.
QString htmlBody(const QString& inviterName, const QString& teamName, TeamRole role, const QDateTime& expiresAt);

} // namespace InvitationEmail

// The "mail" document: "to", a "message" map of exactly "subject", "html" and "text", and
// "timeZone", the device's zone id, in which the server writes the expiry again.
cloud::ValueMap makeInvitationMail(const QString& toEmail, const QString& teamName,
    const std::optional<QString>& inviterEmail, TeamRole role, const QDateTime& expiresAt);
