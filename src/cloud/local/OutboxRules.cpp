#include "cloud/local/OutboxRules.h"

#include "cloud/local/RuleFields.h"
#include "common/AppConstants.h"

namespace cloud::local::OutboxRules {

using namespace RuleFields;
namespace Collection = AppConstants::FirestoreCollection;

namespace {

// The team the actor belongs to after the batch, as its own record names it.
std::optional<QString> ownTeam(const RuleContext& context)
{
    const std::optional<QString> teamId
        = text(context.current(Collection::users, context.uid()), QStringLiteral("teamId"));
    if (!teamId || !isMember(context.current(Collection::teams, *teamId), context.uid()))
        return std::nullopt;
    return teamId;
}

bool hasLiveInvitation(const RuleContext& context, const QString& teamId, const QString& email)
{
    const Query invitations = Query(Collection::invitations)
                                  .whereEqualTo(QStringLiteral("teamId"), teamId)
                                  .whereEqualTo(QStringLiteral("email"), email)
                                  .whereEqualTo(QStringLiteral("status"), QStringLiteral("pending"));
    for (const DocumentSnapshot& invitation : context.query(invitations)) {
        if (isAfter(invitation.data, QStringLiteral("expiresAt"), context.now()))
            return true;
    }
    return false;
}

} // namespace

bool mayWrite(const RuleContext& context, const DocumentChange& change)
{
    if (change.before || !change.after
        || !changesOnly(std::nullopt, change.after, { QStringLiteral("to"), QStringLiteral("message") }))
        return false;
    const std::optional<QString> to = text(change.after, QStringLiteral("to"));
    const std::optional<QString> teamId = ownTeam(context);
    return to && teamId && hasLiveInvitation(context, *teamId, *to);
}

} // namespace cloud::local::OutboxRules
