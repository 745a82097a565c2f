#include "cloud/local/InvitationRules.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "cloud/DocumentFields.h"
#include "cloud/local/RuleFields.h"
#include "common/AppConstants.h"
#include "common/MailAddress.h"

namespace cloud::local::InvitationRules {

using namespace RuleFields;
namespace Collection = AppConstants::FirestoreCollection;
using InvitationKey = DocumentFields::Invitation;

namespace {

const QString emailKey = InvitationKey::email;
const QString teamIdKey = InvitationKey::teamId;
const QString statusKey = InvitationKey::status;
const QString pending = QStringLiteral("pending");

// One address however it is spelled: an invitation to "ann@example.org" is the account
// "Ann@Example.org"'s.
bool isAddressedTo(const Actor& actor, const std::optional<ValueMap>& invitation)
{
    const std::optional<QString> to = text(invitation, emailKey);
    return actor.email && to && MailAddress::key(*to) == MailAddress::key(*actor.email);
}

bool administers(const RuleContext& context, const std::optional<QString>& teamId)
{
    return teamId && isAdmin(context.current(Collection::teams, *teamId), context.uid());
}

// The invitee's app finds its invitations by the key they carry: one filed under a key that is
// not its address's would be shown to another account. Older apps write no key at all.
bool keyFitsAddress(const std::optional<ValueMap>& invitation)
{
    if (!invitation || !invitation->contains(InvitationKey::emailKey))
        return true;
    const std::optional<QString> key = text(invitation, InvitationKey::emailKey);
    const std::optional<QString> to = text(invitation, emailKey);
    return key && to && *key == MailAddress::key(*to);
}

bool isNewInvitation(const RuleContext& context, const DocumentChange& change)
{
    const std::optional<QString> teamId = text(change.after, teamIdKey);
    return text(change.after, InvitationKey::invitationId) == change.id && text(change.after, statusKey) == pending
        && text(change.after, InvitationKey::invitedBy) == context.uid()
        && !text(change.after, emailKey).value_or(QString()).isEmpty() && keyFitsAddress(change.after) && teamId
        && isAdmin(context.previous(Collection::teams, *teamId), context.uid());
}

bool isAnswer(const RuleContext& context, const DocumentChange& change)
{
    const std::optional<QString> status = text(change.after, statusKey);
    return isAddressedTo(context.actor(), change.before) && text(change.before, statusKey) == pending
        && (status == QLatin1String("accepted") || status == QLatin1String("declined"))
        && changesOnly(change.before, change.after, { statusKey });
}

CloudError unverifiedAddress(const QString& text)
{
    return CloudError(CloudError::databaseDomain, CloudError::failedPrecondition, text,
        { { CloudError::failureReasonKey, BackendNames::emailNotVerifiedReason } });
}

// Anybody may sign up with any address: only one who showed that the address is theirs may take
// the team membership an invitation to it offers.
void requireVerifiedAccept(const Actor& actor, const DocumentChange& change)
{
    if (actor.emailVerified || text(change.after, statusKey) != QLatin1String("accepted"))
        return;
    throw unverifiedAddress(
        QStringLiteral("Confirm your e-mail address with the link mailed to it before accepting an invitation."));
}

// An invitation makes the server mail someone else in the inviter's name: the name must be the
// inviter's own, or anyone could mail anyone as any company's address.
void requireVerifiedInviter(const Actor& actor)
{
    if (!actor.emailVerified)
        throw unverifiedAddress(
            QStringLiteral("Confirm your e-mail address with the link mailed to it before inviting anyone."));
}

} // namespace

bool mayRead(const RuleContext& context, const QString&, const std::optional<ValueMap>& invitation)
{
    return invitation
        && (isAddressedTo(context.actor(), invitation) || administers(context, text(invitation, teamIdKey)));
}

bool mayQuery(const RuleContext& context, const Query& query)
{
    for (const QueryFilter& filter : query.filters()) {
        if (filter.field == emailKey && context.actor().email
            && MailAddress::key(filter.value) == MailAddress::key(*context.actor().email))
            return true;
        if (filter.field == InvitationKey::emailKey && context.actor().email
            && filter.value == MailAddress::key(*context.actor().email))
            return true;
        if (filter.field == teamIdKey && administers(context, filter.value))
            return true;
    }
    return false;
}

bool mayWrite(const RuleContext& context, const DocumentChange& change)
{
    if (!change.after)
        return false;
    if (!change.before) {
        if (!isNewInvitation(context, change))
            return false;
        requireVerifiedInviter(context.actor());
        return true;
    }
    if (!isAnswer(context, change))
        return false;
    requireVerifiedAccept(context.actor(), change);
    return true;
}

} // namespace cloud::local::InvitationRules
