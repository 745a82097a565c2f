/*
 * Answers an access question in two steps: settled() decides from the actor and the mode alone,
 * and where it has no answer, the collection's row in a fixed table decides, or FileRules for a
 * file path. mayCall stands apart and looks only at the sign-in. The decidingTeam functions allow
 * nothing themselves; they mirror the read and query rules and must change together with them.
 */
#include "cloud/local/AccessRules.h"

#include "cloud/DocumentFields.h"
#include "cloud/DocumentSnapshot.h"
#include "cloud/Query.h"
#include "cloud/local/FeedbackRules.h"
#include "cloud/local/InvitationRules.h"
#include "cloud/local/OutboxRules.h"
#include "cloud/local/TeamRules.h"
#include "cloud/local/UserRules.h"
#include "cloud/local/WritePrecheck.h"
#include "common/AppConstants.h"

namespace cloud::local {

namespace {

namespace Collection = AppConstants::FirestoreCollection;

using ReadRule = bool (*)(const RuleContext&, const QString& id, const std::optional<ValueMap>& data);
using QueryRule = bool (*)(const RuleContext&, const Query&);
using WriteRule = bool (*)(const RuleContext&, const DocumentChange&);

// Both overloads share one name so that a table row can use it in its read or its query column;
// the member's function pointer type picks the right one.
bool never(const RuleContext&, const QString&, const std::optional<ValueMap>&)
{
    return false;
}
bool never(const RuleContext&, const Query&)
{
    return false;
}

struct CollectionRules {
    const QString& collection;
    ReadRule read;
    QueryRule query;
    WriteRule write;
};

// After the name, a row gives the read, query and write rule in that order. Documents of users and
// teams can be read one at a time but not queried; mail and feedbacks can only be written under
// these rules.
const CollectionRules table[] = {
    { Collection::users, UserRules::mayRead, never, UserRules::mayWrite },
    { Collection::teams, TeamRules::mayRead, never, TeamRules::mayWrite },
    { Collection::invitations, InvitationRules::mayRead, InvitationRules::mayQuery, InvitationRules::mayWrite },
    { Collection::mail, never, never, OutboxRules::mayWrite },
    { Collection::feedbacks, never, never, FeedbackRules::mayWrite },
};

const CollectionRules* rulesFor(const QString& collection)
{
    for (const CollectionRules& rules : table) {
        if (rules.collection == collection)
            return &rules;
    }
    return nullptr;
}

} // namespace

AccessRules::AccessRules(Mode mode)
    : m_mode(mode)
{
}

std::optional<bool> AccessRules::settled(const Actor& actor) const
{
    // Tested before the sign-in, because Actor::backend() carries no uid and would otherwise be
    // refused.
    if (actor.trusted)
        return true;
    if (!actor.isSignedIn())
        return false;
    if (m_mode == Mode::signedIn)
        return true;
    return std::nullopt;
}

bool AccessRules::mayRead(
    const RuleContext& context, const QString& collection, const QString& id, const std::optional<ValueMap>& data) const
{
    // Tests whether an answer exists, not what it is: a settled refusal enters the branch too and
    // returns false.
    if (const std::optional<bool> decided = settled(context.actor()))
        return *decided;
    const CollectionRules* rules = rulesFor(collection);
    return rules && rules->read(context, id, data);
}

bool AccessRules::mayQuery(const RuleContext& context, const Query& query) const
{
    if (const std::optional<bool> decided = settled(context.actor()))
        return *decided;
    const CollectionRules* rules = rulesFor(query.collection());
    return rules && rules->query(context, query);
}

bool AccessRules::mayWrite(const RuleContext& context, const DocumentChange& change) const
{
    if (const std::optional<bool> decided = settled(context.actor()))
        return *decided;
    const CollectionRules* rules = rulesFor(change.collection);
    return rules && rules->write(context, change);
}

bool AccessRules::mayUseFile(const RuleContext& context, const QString& path, FileAccess access) const
{
    if (const std::optional<bool> decided = settled(context.actor()))
        return *decided;
    return FileRules::mayUse(context, path, access);
}

// settled() is not asked here, so neither the mode nor the trusted flag counts: Actor::backend()
// has no uid and gets false. BackendCore::call relies on this when it dereferences the uid.
bool AccessRules::mayCall(const Actor& actor, const QString&) const
{
    // The functions check their callers themselves (dissolveTeam: the primary administrator).
    return actor.isSignedIn();
}

bool AccessRules::mayAttempt(DocumentStore& store, const Actor& actor, const QList<WriteOperation>& batch) const
{
    if (const std::optional<bool> decided = settled(actor))
        return *decided;
    return WritePrecheck(store, actor, batch).mayPass();
}

QString AccessRules::decidingTeam(const Actor& actor, const DocumentSnapshot& snapshot)
{
    // As UserRules::mayRead and InvitationRules::mayRead decide: the owner reads its own
    // document whatever its team.
    const bool ownUser = snapshot.collection == Collection::users && actor.uid == snapshot.id;
    if (!snapshot.exists || ownUser
        || (snapshot.collection != Collection::users && snapshot.collection != Collection::invitations))
        return {};
    // With teamId "t1" in the document of user u1, a reader u2 gets "t1", while u1 itself has
    // already got an empty text above. A teamId that is absent or not text also counts as no team.
    const Value* teamId = snapshot.field(
        snapshot.collection == Collection::users ? DocumentFields::User::teamId : DocumentFields::Invitation::teamId);
    const QString* text = teamId ? teamId->string() : nullptr;
    return text ? *text : QString();
}

QString AccessRules::decidingTeam(const Query& query)
{
    // As InvitationRules::mayQuery decides: a query by team is allowed to its administrators.
    if (query.collection() != Collection::invitations)
        return {};
    // The first filter on teamId supplies the team.
    for (const QueryFilter& filter : query.filters()) {
        if (filter.field == DocumentFields::Invitation::teamId)
            return filter.value;
    }
    return {};
}

} // namespace cloud::local
