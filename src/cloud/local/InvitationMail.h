#pragma once

#include "cloud/Value.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The invitation e-mail. Always Japanese, whatever the interface language; the expiry is shown
// in the time zone of the process that composes it. The app writes it with the invitation, and a
// server composes it again from the invitation before it sends it.
namespace cloud::local::InvitationMail {

// The inviter as named in the mail: the account's address, or "メンバー" without one.
QString inviterName(const std::optional<QString>& inviterEmail);
// The role as named in the mail: "管理者" for the raw role "admin", "メンバー" for any other or none.
QString roleLabel(const std::optional<QString>& rawRole);

QString subject(const QString& teamName);
// `role` is the role's label.
QString textBody(const QString& inviterName, const QString& teamName, const QString& role, const QDateTime& expiresAt);
// Every inserted value is escaped; nothing else in the mail is.
QString htmlBody(const QString& inviterName, const QString& teamName, const QString& role, const QDateTime& expiresAt);

} // namespace cloud::local::InvitationMail

namespace cloud::local {

// The "mail" document: "to" and a "message" map of exactly "subject", "html" and "text".
cloud::ValueMap makeInvitationMail(const QString& toEmail, const QString& teamName,
    const std::optional<QString>& inviterEmail, const QString& role, const QDateTime& expiresAt);

} // namespace cloud::local
