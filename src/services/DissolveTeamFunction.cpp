#include "services/DissolveTeamFunction.h"

#include "common/AppConstants.h"
#include "cloud/CloudError.h"
#include "cloud/Database.h"
#include "cloud/CloudServices.h"
#include "cloud/local/FunctionContext.h"
#include "cloud/local/FunctionRegistry.h"
#include "cloud/local/LocalBackend.h"
#include "cloud/local/StoragePath.h"
#include "services/DissolutionNotice.h"
#include "services/DissolveTeamResult.h"
#include "services/InvitationData.h"
#include "services/StripeService.h"
#include "services/TeamData.h"
#include "services/TeamService.h"
#include "services/TeamServiceIds.h"
#include "services/UserData.h"

#include <QFile>

namespace Collection = AppConstants::FirestoreCollection;
using cloud::CloudError;

namespace {

QString requireTeamId(const cloud::ValueMap& data)
{
    // QMap::value returns a copy: keep it alive while its text is read.
    const cloud::Value value = data.value(QStringLiteral("teamId"));
    const QString* teamId = value.string();
    if (!teamId || !TeamServiceIds::isUuid(*teamId))
        throw CloudError::functions(CloudError::invalidArgument, QStringLiteral("A valid teamId is required."));
    return *teamId;
}

TeamData loadTeam(cloud::local::FunctionContext& context, const QString& teamId)
{
    const cloud::DocumentSnapshot snapshot = context.get(Collection::teams, teamId);
    if (!snapshot.exists)
        throw CloudError::functions(CloudError::notFound, QStringLiteral("The team does not exist."));
    std::optional<TeamData> team = TeamData::decode(snapshot.data);
    if (!team)
        throw CloudError::functions(CloudError::failedPrecondition, QStringLiteral("The team document is unreadable."));
    return *team;
}

// A member id whose document points at another team (or none) is left alone: the id is stale
// and clearing it would take that user out of a team they still belong to. Returns the member's
// user document when it was cleared.
std::optional<cloud::DocumentSnapshot> clearMembership(cloud::local::FunctionContext& context, const QString& uid,
                                                       const QString& teamId, const QDateTime& now)
{
    const cloud::DocumentSnapshot user = context.get(Collection::users, uid);
    const cloud::Value* stored = user.exists ? user.field(UserData::Key::teamId) : nullptr;
    const QString* storedTeam = stored ? stored->string() : nullptr;
    if (!storedTeam || *storedTeam != teamId)
        return std::nullopt;
    cloud::FieldUpdates update;
    update.insert(UserData::Key::teamId, cloud::FieldValue::deleteField());
    update.insert(UserData::Key::teamRole, cloud::FieldValue::deleteField());
    update.insert(UserData::Key::updatedAt, cloud::Value(now));
    context.update(Collection::users, uid, update);
    return user;
}

// One notice per member with an address, in the language the member chose in the app.
void queueNotice(cloud::local::FunctionContext& context, const cloud::DocumentSnapshot& member,
                 const QString& teamName, const QDateTime& periodEnd)
{
    const cloud::Value* email = member.field(UserData::Key::email);
    if (!email || !email->string() || email->string()->isEmpty())
        return;
    const cloud::Value* language = member.field(UserData::Key::selectedLanguage);
    const std::optional<QString> selected =
        language && language->string() ? std::optional<QString>(*language->string()) : std::nullopt;
    context.set(Collection::mail, cloud::Database::generateId(),
                makeDissolutionNoticeMail(*email->string(), teamName, DissolutionNotice::languageOf(selected),
                                          periodEnd));
}

// The invitation e-mail is stored under the invitation's id: it goes with the invitation, so that
// nobody is invited into a team that no longer exists.
void deletePendingInvitations(cloud::local::FunctionContext& context, const QString& teamId)
{
    const cloud::Query pending = cloud::Query(Collection::invitations)
                                     .whereEqualTo(InvitationData::Key::teamId, teamId)
                                     .whereEqualTo(InvitationData::Key::status, toRaw(InvitationStatus::pending));
    for (const cloud::DocumentSnapshot& invitation : context.query(pending)) {
        context.remove(Collection::invitations, invitation.id);
        if (context.get(Collection::mail, invitation.id).exists)
            context.remove(Collection::mail, invitation.id);
    }
}

// The start of the period after the one `now` lies in. The stored period may have begun many
// periods ago (nobody used the team for months): it is moved forward until `now` is inside it.
QDateTime currentPeriodEnd(TeamData team, const QDateTime& now)
{
    QDateTime end = team.nextPeriodStart();
    while (end <= now) {
        team.resetPeriodIfNeeded(now);
        const QDateTime next = team.nextPeriodStart();
        if (next <= end)
            break; // an unreadable start that cannot move on
        end = next;
    }
    return end;
}

void deleteLogoFile(const QString& filesDirectory, const QString& teamId)
{
    if (filesDirectory.isEmpty())
        return;
    try {
        QFile::remove(cloud::local::StoragePath::resolve(filesDirectory, TeamService::logoPath(teamId), false));
    } catch (const CloudError&) {
        // No logo folder yet: nothing to delete.
    }
}

} // namespace

namespace DissolveTeamFunction {

cloud::Value run(cloud::local::FunctionContext& context, const cloud::ValueMap& data, const QString& filesDirectory)
{
    const QString teamId = requireTeamId(data);
    TeamData team = loadTeam(context, teamId);
    if (!team.isPrimaryAdmin(context.uid()))
        throw CloudError::functions(CloudError::permissionDenied,
                                    QStringLiteral("Only the team's primary administrator can dissolve it."));

    const QDateTime now = context.now();
    const QDateTime periodEnd = currentPeriodEnd(team, now);
    QStringList members = team.memberIds;
    for (const QString& admin : team.adminIds) {
        if (!members.contains(admin))
            members.append(admin);
    }
    for (const QString& uid : members) {
        if (const std::optional<cloud::DocumentSnapshot> member = clearMembership(context, uid, teamId, now))
            queueNotice(context, *member, team.name, periodEnd);
    }
    deletePendingInvitations(context, teamId);
    context.remove(Collection::teams, teamId);

    cloud::ValueMap result;
    result.insert(QStringLiteral("periodEndDate"), cloud::Value(DissolveTeamResult::formatInternetDateTime(periodEnd)));

    // Files are not part of the transaction: the logo goes once the documents are committed, so
    // a failed commit keeps the team together with its logo.
    context.afterCommit([filesDirectory, teamId] { deleteLogoFile(filesDirectory, teamId); });
    return cloud::Value(result);
}

} // namespace DissolveTeamFunction

void registerTeamFunctions(cloud::CloudServices& services)
{
    cloud::local::FunctionRegistry* registry = services.functionRegistry();
    if (!registry)
        return;
    const QString filesDirectory = services.localBackend() ? services.localBackend()->filesDirectory() : QString();
    registry->registerFunction(StripeService::functionName,
                               [filesDirectory](cloud::local::FunctionContext& context, const cloud::ValueMap& data) {
                                   return DissolveTeamFunction::run(context, data, filesDirectory);
                               });
}
