#include "cloud/local/TeamRules.h"

#include "cloud/CloudError.h"
#include "cloud/DocumentFields.h"
#include "cloud/TeamPeriod.h"
#include "cloud/local/RuleFields.h"
#include "common/AppConstants.h"
#include "common/MailAddress.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace cloud::local::TeamRules {

using namespace RuleFields;
namespace Collection = AppConstants::FirestoreCollection;
using TeamKey = DocumentFields::Team;
using InvitationKey = DocumentFields::Invitation;

namespace {

const QString memberIdsKey = TeamKey::memberIds;
const QString adminIdsKey = TeamKey::adminIds;
const QString updatedAtKey = TeamKey::updatedAt;
const QString countKey = TeamKey::totalUsageCount;
const QString periodStartKey = TeamKey::currentPeriodStart;
const QSet<QString> usageKeys { countKey, periodStartKey, updatedAtKey };

// How far the start of a new period may lie from the one this machine computes: the app
// computes it at local midnight of its own time zone, which is up to 26 hours from the
// server's (UTC+14 against UTC-12).
constexpr qint64 periodStartLeewaySecs = 26 * 60 * 60;

Value field(const std::optional<ValueMap>& document, const QString& key)
{
    return document ? document->value(key) : Value();
}

bool isNewTeam(const RuleContext& context, const DocumentChange& change)
{
    const QStringList creator { context.uid() };
    return text(change.after, TeamKey::teamId) == change.id && texts(change.after, memberIdsKey) == creator
        && texts(change.after, adminIdsKey) == creator && field(change.after, countKey) == Value(qint64(0));
}

// The next period at the count of one, when the current one has ended: its start is the end of
// the stored period (never an earlier or a later one) and has come.
bool startsNextPeriod(const RuleContext& context, const DocumentChange& change)
{
    const Value beforeStart = field(change.before, periodStartKey);
    const Value afterStart = field(change.after, periodStartKey);
    const Value anchor = field(change.before, TeamKey::billingAnchorDay);
    const Timestamp* before = beforeStart.timestamp();
    const Timestamp* after = afterStart.timestamp();
    const qint64* anchorDay = anchor.integer();
    if (!before || !after || !anchorDay || field(change.after, countKey) != Value(qint64(1)))
        return false;
    const QDateTime expected = TeamPeriod::nextStart(before->time, *anchorDay);
    return after->time > before->time && after->time <= context.now()
        && std::abs(after->time.secsTo(expected)) <= periodStartLeewaySecs;
}

// The usage counter moves only as the app counts a reply: one more in the current period, or a
// new period that starts at one.
bool countsUsage(const RuleContext& context, const DocumentChange& change)
{
    const Value countBefore = field(change.before, countKey);
    const Value countAfter = field(change.after, countKey);
    if (field(change.before, periodStartKey) != field(change.after, periodStartKey))
        return startsNextPeriod(context, change);
    if (countBefore == countAfter)
        return true;
    const qint64* before = countBefore.integer();
    const qint64* after = countAfter.integer();
    return before && after && *before < std::numeric_limits<qint64>::max() && *after == *before + 1;
}

// Every team keeps an administrator, and every administrator is a member.
bool listsAreSound(const std::optional<ValueMap>& team)
{
    const QStringList admins = texts(team, adminIdsKey);
    const QStringList members = texts(team, memberIdsKey);
    return !admins.isEmpty()
        && QSet<QString>(members.cbegin(), members.cend()).contains(QSet<QString>(admins.cbegin(), admins.cend()));
}

// Whoever leaves the member list stops naming the team in its own record in the same batch, so
// no record points at a team that no longer lists it.
bool leaversLetGo(const RuleContext& context, const DocumentChange& change)
{
    const QStringList after = texts(change.after, memberIdsKey);
    const QStringList before = texts(change.before, memberIdsKey);
    return std::none_of(before.cbegin(), before.cend(), [&](const QString& uid) {
        return !after.contains(uid)
            && text(context.current(Collection::users, uid), DocumentFields::User::teamId) == change.id;
    });
}

// The ids kept stay first and in their order, new ones follow: the first administrator is the
// primary one, and nobody moves up by reordering the list.
bool keepsOrder(const DocumentChange& change, const QString& key)
{
    const QStringList after = texts(change.after, key);
    QStringList kept = texts(change.before, key);
    kept.removeIf([&](const QString& uid) { return !after.contains(uid); });
    return after.mid(0, kept.size()) == kept;
}

bool mayAdminister(const DocumentChange& change)
{
    const QStringList before = texts(change.before, memberIdsKey);
    const QStringList after = texts(change.after, memberIdsKey);
    const bool onlyRemovals
        = QSet<QString>(before.cbegin(), before.cend()).contains(QSet<QString>(after.cbegin(), after.cend()));
    return onlyRemovals && keepsOrder(change, memberIdsKey) && keepsOrder(change, adminIdsKey)
        && changesOnly(change.before, change.after,
            usageKeys
                + QSet<QString> {
                    TeamKey::name, TeamKey::customPrompt, TeamKey::logoURL, memberIdsKey, adminIdsKey });
}

// The list unchanged, or the same list without the actor.
bool keepsOrDropsOnly(const DocumentChange& change, const QString& key, const QString& uid)
{
    const QStringList before = texts(change.before, key);
    QStringList without = before;
    without.removeAll(uid);
    const QStringList after = texts(change.after, key);
    return after == before || after == without;
}

bool mayChangeAsMember(const DocumentChange& change, const QString& uid)
{
    return keepsOrDropsOnly(change, memberIdsKey, uid) && keepsOrDropsOnly(change, adminIdsKey, uid)
        && changesOnly(change.before, change.after, usageKeys + QSet<QString> { memberIdsKey, adminIdsKey });
}

// The list before with the actor appended.
bool addsOnly(const DocumentChange& change, const QString& key, const QString& uid)
{
    const QStringList before = texts(change.before, key);
    return !before.contains(uid) && texts(change.after, key) == before + QStringList { uid };
}

// The role of the actor's own pending, unexpired invitation to this team that the same batch
// marks accepted; nullopt when the batch accepts none.
std::optional<QString> acceptedRole(const RuleContext& context, const QString& teamId)
{
    const std::optional<QString> email = context.actor().email;
    for (const DocumentChange& change : context.changes()) {
        const std::optional<QString> to = text(change.after, InvitationKey::email);
        if (change.collection != Collection::invitations || !email || !to
            || MailAddress::key(*to) != MailAddress::key(*email)
            || text(change.after, InvitationKey::teamId) != teamId
            || text(change.before, InvitationKey::status) != QLatin1String("pending")
            || text(change.after, InvitationKey::status) != QLatin1String("accepted")
            || !isAfter(change.before, InvitationKey::expiresAt, context.now()))
            continue;
        return text(change.after, InvitationKey::role).value_or(QStringLiteral("member"));
    }
    return std::nullopt;
}

bool joinsByInvitation(const RuleContext& context, const DocumentChange& change)
{
    const QString uid = context.uid();
    const std::optional<QString> role = acceptedRole(context, change.id);
    if (!role || !addsOnly(change, memberIdsKey, uid)
        || !changesOnly(change.before, change.after, { memberIdsKey, adminIdsKey, updatedAtKey }))
        return false;
    const bool adminsKept = texts(change.before, adminIdsKey) == texts(change.after, adminIdsKey);
    return adminsKept || (*role == QLatin1String("admin") && addsOnly(change, adminIdsKey, uid));
}

// A name goes into every mail about its team (the subject of an invitation): a bound keeps one
// write from making megabyte mails. Said plainly rather than as a bare refusal.
void requireNameWithinBound(const DocumentChange& change)
{
    const std::optional<QString> name = text(change.after, QStringLiteral("name"));
    // A team named before the bound keeps working until it is renamed.
    if (name && name->size() > maxNameLength && name != text(change.before, QStringLiteral("name")))
        throw CloudError::database(
            CloudError::invalidArgument, QStringLiteral("A team name has at most %1 characters.").arg(maxNameLength));
}

} // namespace

bool mayRead(const RuleContext& context, const QString&, const std::optional<ValueMap>& team)
{
    // A missing team holds nothing to protect; its old members hear that it is gone.
    return !team || isMember(team, context.uid());
}

bool mayWrite(const RuleContext& context, const DocumentChange& change)
{
    if (!change.after)
        return false;
    requireNameWithinBound(change);
    if (!change.before)
        return isNewTeam(context, change);
    if (!listsAreSound(change.after) || !leaversLetGo(context, change)
        || !keepsKeys(
            change.before, change.after, { TeamKey::teamId, TeamKey::billingAnchorDay, TeamKey::createdAt }))
        return false;
    const QString uid = context.uid();
    if (!countsUsage(context, change))
        return false;
    if (isAdmin(change.before, uid))
        return mayAdminister(change);
    if (isMember(change.before, uid))
        return mayChangeAsMember(change, uid);
    return joinsByInvitation(context, change);
}

} // namespace cloud::local::TeamRules
