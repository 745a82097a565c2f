/*
 * Builds invitation records, works out their expiry in local calendar days, and converts them to
 * and from database documents. create fills a new record and takes its expiry from expiryFrom.
 * encode and decode share the same Key names and must change together: a field handled by only one
 * of them does not survive a round trip.
 */
#include "services/InvitationData.h"

#include "common/MailAddress.h"
#include "services/DocumentReader.h"
#include "services/DocumentWriter.h"

InvitationData InvitationData::create(const QString& invitationId, const QString& email, const QString& teamId,
    const QString& invitedBy, TeamRole role, const QDateTime& now)
{
    InvitationData invitation;
    invitation.invitationId = invitationId;
    invitation.email = email;
    // Derived from email here so that the two agree; the listener in InvitationService queries by
    // this key.
    invitation.emailKey = MailAddress::key(email);
    invitation.teamId = teamId;
    invitation.invitedBy = invitedBy;
    invitation.role = role;
    invitation.status = InvitationStatus::pending;
    invitation.createdAt = now;
    invitation.expiresAt = expiryFrom(now);
    return invitation;
}

QDateTime InvitationData::expiryFrom(const QDateTime& sentAt)
{
    return sentAt.toLocalTime().addDays(7);
}

int InvitationData::daysUntilExpiry(const QDateTime& now) const
{
    const QDateTime from = now.toLocalTime();
    const QDateTime to = expiresAt.toLocalTime();
    // Invalid dates end here too, as does an expiry equal to now, which isExpired still counts as
    // valid.
    if (!from.isValid() || !to.isValid() || to <= from)
        return 0;
    // Calendar days, as a person counts them: a day across a daylight-saving change is
    // still one day, so count dates and step back when the clock time is not yet reached.
    qint64 days = from.date().daysTo(to.date());
    // From 1 May 15:00 to 8 May 09:00 the dates differ by 7, but 7 days on is 8 May 15:00, past
    // the expiry, so 6 remain.
    if (from.addDays(days) > to)
        --days;
    return days < 1 ? 0 : static_cast<int>(days);
}

int InvitationData::daysUntilExpiry() const
{
    return daysUntilExpiry(QDateTime::currentDateTime());
}

cloud::ValueMap InvitationData::encode() const
{
    DocumentWriter writer;
    writer.set(Key::invitationId, invitationId);
    writer.set(Key::email, email);
    writer.setIfPresent(Key::emailKey, emailKey);
    writer.set(Key::teamId, teamId);
    writer.set(Key::invitedBy, invitedBy);
    writer.setRawIfPresent(Key::role, role);
    writer.setRaw(Key::status, status);
    writer.set(Key::createdAt, createdAt);
    writer.set(Key::expiresAt, expiresAt);
    return writer.document();
}

std::optional<InvitationData> InvitationData::decode(const cloud::ValueMap& document, RecordDecodeError* error)
{
    DocumentReader reader(document);
    InvitationData invitation;
    invitation.invitationId = reader.string(Key::invitationId);
    invitation.email = reader.string(Key::email);
    invitation.emailKey = reader.optionalString(Key::emailKey);
    invitation.teamId = reader.string(Key::teamId);
    invitation.invitedBy = reader.string(Key::invitedBy);
    invitation.role = reader.optionalRawEnum<TeamRole>(Key::role);
    invitation.status = reader.rawEnum<InvitationStatus>(Key::status);
    invitation.createdAt = reader.date(Key::createdAt);
    invitation.expiresAt = reader.date(Key::expiresAt);
    // The reads above yield plain values, so whether the document was readable is settled only
    // here; callers take nullopt as unreadable.
    return reader.finish(std::move(invitation), error);
}
