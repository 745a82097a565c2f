#pragma once

#include "cloud/DocumentFields.h"
#include "cloud/Value.h"
#include "services/InvitationStatus.h"
#include "services/RecordDecodeError.h"
#include "services/TeamRole.h"

#include <QDateTime>

#include <optional>

// One invitation's document in "invitations" (document id = invitationId). A plain value.
struct InvitationData {
    // The document's field names.
    using Key = cloud::DocumentFields::Invitation;

    QString invitationId;
    QString email; // the invitee's address as the inviter typed it (the mail goes to it)
    // MailAddress::key(email), which the invitee's app queries by; absent in invitations made by
    // older apps (found by the exact address only).
    std::optional<QString> emailKey;
    QString teamId;
    QString invitedBy; // the inviter's uid
    std::optional<TeamRole> role; // absent counts as member
    InvitationStatus status = InvitationStatus::pending;
    QDateTime createdAt;
    QDateTime expiresAt;

    // A pending invitation sent at `now`, valid for seven calendar days.
    static InvitationData create(const QString& invitationId, const QString& email, const QString& teamId,
        const QString& invitedBy, TeamRole role, const QDateTime& now);
    // Seven calendar days after `sentAt` at the same local clock time (not 7 * 24 hours).
    static QDateTime expiryFrom(const QDateTime& sentAt);

    TeamRole effectiveRole() const { return role.value_or(TeamRole::member); }
    // An invitation whose expiry equals `now` is still valid.
    bool isExpired(const QDateTime& now) const { return expiresAt < now; }

    // Whole calendar days from `now` to expiresAt; a part of a day does not count, and a
    // past expiry gives 0.
    int daysUntilExpiry(const QDateTime& now) const;
    int daysUntilExpiry() const;

    cloud::ValueMap encode() const;
    static std::optional<InvitationData> decode(const cloud::ValueMap& document, RecordDecodeError* error = nullptr);

    bool operator==(const InvitationData&) const = default;
};
