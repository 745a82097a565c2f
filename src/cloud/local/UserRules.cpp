#include "cloud/local/UserRules.h"

#include "cloud/DocumentFields.h"
#include "cloud/local/RuleFields.h"
#include "common/AppConstants.h"

namespace cloud::local::UserRules {

using namespace RuleFields;
namespace Collection = AppConstants::FirestoreCollection;
using UserKey = DocumentFields::User;

namespace {

const QString teamIdKey = UserKey::teamId;
const QString teamRoleKey = UserKey::teamRole;
const QString admin = QStringLiteral("admin");
const QString member = QStringLiteral("member");

// The owner's own document, created with the address of the owner's account: the other members
// take it for the owner's. An empty text (what the app writes when it is not told the account's
// address) names nobody.
bool isNewOwnDocument(const RuleContext& context, const DocumentChange& change)
{
    const std::optional<QString> email = text(change.after, UserKey::email);
    return change.id == context.uid() && text(change.after, UserKey::uid) == change.id && email
        && (email->isEmpty() || email == context.actor().email);
}

// An administrator of the team the user belongs to, changing only the membership fields and
// never pointing the user at another team.
bool isAdministeredBy(const RuleContext& context, const DocumentChange& change)
{
    const std::optional<QString> teamId = text(change.before, teamIdKey);
    if (!teamId || !isAdmin(context.previous(Collection::teams, *teamId), context.uid()))
        return false;
    const std::optional<QString> newTeamId = text(change.after, teamIdKey);
    return (!newTeamId || newTeamId == teamId)
        && changesOnly(change.before, change.after, { teamIdKey, teamRoleKey, UserKey::updatedAt });
}

bool membershipChanged(const DocumentChange& change)
{
    return !keepsKeys(change.before, change.after, { teamIdKey, teamRoleKey });
}

// After the batch the user's record and the team's lists tell the same story: a user who left
// a team is no longer listed there, and the team and role it names agree with that team.
bool membershipHolds(const RuleContext& context, const DocumentChange& change)
{
    const QString& uid = change.id;
    const std::optional<QString> oldTeamId = text(change.before, teamIdKey);
    const std::optional<QString> newTeamId = text(change.after, teamIdKey);
    if (oldTeamId && oldTeamId != newTeamId && isMember(context.current(Collection::teams, *oldTeamId), uid))
        return false;
    const std::optional<QString> role = text(change.after, teamRoleKey);
    if (!newTeamId)
        return !change.after->contains(teamRoleKey);
    const std::optional<ValueMap> team = context.current(Collection::teams, *newTeamId);
    if (!isMember(team, uid) || (role != admin && role != member))
        return false;
    return (role == admin) == isAdmin(team, uid);
}

} // namespace

bool mayRead(const RuleContext& context, const QString& uid, const std::optional<ValueMap>& user)
{
    // A missing document holds nothing to protect.
    if (uid == context.uid() || !user)
        return true;
    const std::optional<QString> teamId = text(user, teamIdKey);
    if (!teamId)
        return false;
    const std::optional<ValueMap> team = context.current(Collection::teams, *teamId);
    return isMember(team, uid) && isMember(team, context.uid());
}

bool mayWrite(const RuleContext& context, const DocumentChange& change)
{
    if (!change.after)
        return false;
    if (!change.before && !isNewOwnDocument(context, change))
        return false;
    if (!keepsKeys(
            change.before.value_or(*change.after), change.after, { UserKey::uid, UserKey::email, UserKey::createdAt }))
        return false;
    if (change.id != context.uid() && !isAdministeredBy(context, change))
        return false;
    return !membershipChanged(change) || membershipHolds(context, change);
}

} // namespace cloud::local::UserRules
