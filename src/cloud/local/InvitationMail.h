#pragma once

#include "cloud/Value.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// The invitation e-mail. Always Japanese, whatever the interface language; the expiry is shown
// in the inviting device's time zone. The app writes it with the invitation, naming its zone, and
// a server composes it again from the invitation, in that zone, before it sends it.
namespace cloud::local::InvitationMail {

// The field of the app's "mail" document that names the inviting device's time zone (an IANA id
// such as "Asia/Tokyo").
inline const QString timeZoneField = QStringLiteral("timeZone");

// The zone a client named, when it is a real zone; anything else (too long, unknown, not a
// string) gives no value and the composer keeps its own zone.
std::optional<QTimeZone> namedZone(const Value& name);

// The inviter as named in the mail: the account's address, or "メンバー" without one.
QString inviterName(const std::optional<QString>& inviterEmail);
// The role as named in the mail: "管理者" for the raw role "admin", "メンバー" for any other or none.
QString roleLabel(const std::optional<QString>& rawRole);

QString subject(const QString& teamName);
// `role` is the role's label. `expiresAt` is written in its own zone when it carries one
// (Qt::TimeZone), else in the local one.
QString textBody(const QString& inviterName, const QString& teamName, const QString& role, const QDateTime& expiresAt);
// Every inserted value is escaped; nothing else in the mail is.
QString htmlBody(const QString& inviterName, const QString& teamName, const QString& role, const QDateTime& expiresAt);

} // namespace cloud::local::InvitationMail

namespace cloud::local {

// The "mail" document: "to", a "message" map of exactly "subject", "html" and "text", and, when
// `zone` is given, "timeZone" with its id; the expiry is written in `zone`, or in the local zone
// without one.
cloud::ValueMap makeInvitationMail(const QString& toEmail, const QString& teamName,
    const std::optional<QString>& inviterEmail, const QString& role, const QDateTime& expiresAt,
    const std::optional<QTimeZone>& zone = std::nullopt);

} // namespace cloud::local
