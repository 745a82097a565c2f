#include "cloud/local/OutboxRules.h"

#include "cloud/DocumentFields.h"
#include "cloud/local/InvitationMail.h"
#include "cloud/local/RuleFields.h"
#include "common/AppConstants.h"

namespace cloud::local::OutboxRules {

using namespace RuleFields;
namespace Collection = AppConstants::FirestoreCollection;
using InvitationKey = DocumentFields::Invitation;
using MailKey = DocumentFields::Mail;

namespace {

// The team the actor belongs to after the batch, as its own record names it.
std::optional<QString> ownTeam(const RuleContext& context)
{
    const std::optional<QString> teamId
        = text(context.current(Collection::users, context.uid()), DocumentFields::User::teamId);
    if (!teamId || !isMember(context.current(Collection::teams, *teamId), context.uid()))
        return std::nullopt;
    return teamId;
}

// The invitation the mail is stored under, created by this very batch: an invitation mail is
// written once, together with its invitation, and never for an invitation that already exists
// (that would be a second mail to the same address for nothing).
std::optional<ValueMap> newInvitation(const RuleContext& context, const QString& id)
{
    if (context.previous(Collection::invitations, id))
        return std::nullopt;
    return context.current(Collection::invitations, id);
}

} // namespace

bool mayWrite(const RuleContext& context, const DocumentChange& change)
{
    if (change.before || !change.after
        || !changesOnly(std::nullopt, change.after, { MailKey::to, MailKey::message, InvitationMail::timeZoneField }))
        return false;
    const std::optional<QString> to = text(change.after, MailKey::to);
    const std::optional<QString> teamId = ownTeam(context);
    const std::optional<ValueMap> invitation = newInvitation(context, change.id);
    return to && teamId && invitation && text(invitation, InvitationKey::email) == to
        && text(invitation, InvitationKey::teamId) == teamId
        && text(invitation, InvitationKey::status) == QLatin1String("pending")
        && isAfter(invitation, InvitationKey::expiresAt, context.now());
}

} // namespace cloud::local::OutboxRules
