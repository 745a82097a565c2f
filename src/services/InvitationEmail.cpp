#include "services/InvitationEmail.h"

#include "cloud/local/InvitationMail.h"

// The texts live with the backend, which composes the mail again when a server sends it.
namespace InvitationEmail {

QString inviterName(const std::optional<QString>& inviterEmail)
{
    return cloud::local::InvitationMail::inviterName(inviterEmail);
}

QString subject(const QString& teamName)
{
    return cloud::local::InvitationMail::subject(teamName);
}

QString textBody(const QString& inviterName, const QString& teamName, TeamRole role, const QDateTime& expiresAt)
{
    return cloud::local::InvitationMail::textBody(inviterName, teamName, japaneseRoleLabel(role), expiresAt);
}

QString htmlBody(const QString& inviterName, const QString& teamName, TeamRole role, const QDateTime& expiresAt)
{
    return cloud::local::InvitationMail::htmlBody(inviterName, teamName, japaneseRoleLabel(role), expiresAt);
}

} // namespace InvitationEmail

cloud::ValueMap makeInvitationMail(const QString& toEmail, const QString& teamName,
    const std::optional<QString>& inviterEmail, TeamRole role, const QDateTime& expiresAt)
{
    // The device's zone goes with the mail, so that the server writes the expiry in it too.
    return cloud::local::makeInvitationMail(
        toEmail, teamName, inviterEmail, japaneseRoleLabel(role), expiresAt, QTimeZone::systemTimeZone());
}
