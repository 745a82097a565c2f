#include "cloud/local/DissolveTeamFunction.h"

#include "cloud/BackendNames.h"
#include "cloud/CloudError.h"
#include "cloud/Database.h"
#include "cloud/DocumentFields.h"
#include "cloud/TeamPeriod.h"
#include "cloud/local/AccountStore.h"
#include "cloud/local/DissolutionNotice.h"
#include "cloud/local/FunctionContext.h"
#include "cloud/local/StoragePath.h"
#include "common/AppConstants.h"
#include "common/Formatters.h"

#include <QFile>

#include <algorithm>

namespace cloud::local {

namespace {

namespace Collection = AppConstants::FirestoreCollection;
using TeamKey = DocumentFields::Team;
using UserKey = DocumentFields::User;
using Kind = Value::Kind;

// What the function needs of the team document.
struct Team {
    QString name;
    QStringList adminIds; // the first entry is the primary administrator
    QStringList memberIds;
    qint64 billingAnchorDay = 1;
    QDateTime currentPeriodStart;
};

// One field of the team document as the app's team record reads it: a required field must be
// there, not null and of its kind; an optional one may be missing or null.
struct TeamField {
    QString key;
    Kind kind;
    bool optional = false;
};

const QList<TeamField>& teamFields()
{
    static const QList<TeamField> fields {
        { TeamKey::teamId, Kind::string },
        { TeamKey::name, Kind::string },
        { TeamKey::logoURL, Kind::string, true },
        { TeamKey::adminIds, Kind::array },
        { TeamKey::memberIds, Kind::array },
        { TeamKey::customPrompt, Kind::string, true },
        { TeamKey::totalUsageCount, Kind::integer },
        { TeamKey::billingAnchorDay, Kind::integer },
        { TeamKey::currentPeriodStart, Kind::timestamp },
        { TeamKey::createdAt, Kind::timestamp },
        { TeamKey::updatedAt, Kind::timestamp },
    };
    return fields;
}

bool isTextList(const Value& value)
{
    const ValueList* list = value.array();
    return list && std::all_of(list->cbegin(), list->cend(), [](const Value& item) { return item.string(); });
}

// A team document the app could not read as a team (a field missing or of another kind, a list
// with something else than texts) is not dissolved: its members could not see what happened.
std::optional<Team> readTeam(const ValueMap& document)
{
    for (const TeamField& field : teamFields()) {
        const auto found = document.constFind(field.key);
        if (found == document.constEnd() || found->isNull()) {
            if (!field.optional)
                return std::nullopt;
            continue;
        }
        if (found->kind() != field.kind || (field.kind == Kind::array && !isTextList(*found)))
            return std::nullopt;
    }
    // The stored values themselves (every one was checked above): QMap::value would return
    // copies whose insides die with them.
    const auto stored = [&](const QString& key) -> const Value& { return *document.constFind(key); };
    const auto texts = [&](const QString& key) {
        QStringList result;
        for (const Value& item : *stored(key).array())
            result.append(*item.string());
        return result;
    };
    Team team;
    team.name = *stored(TeamKey::name).string();
    team.adminIds = texts(TeamKey::adminIds);
    team.memberIds = texts(TeamKey::memberIds);
    team.billingAnchorDay = *stored(TeamKey::billingAnchorDay).integer();
    team.currentPeriodStart = stored(TeamKey::currentPeriodStart).timestamp()->time;
    return team;
}

QString requireTeamId(const ValueMap& data)
{
    // QMap::value returns a copy: keep it alive while its text is read.
    const Value value = data.value(BackendNames::dissolveTeamIdArgument);
    const QString* teamId = value.string();
    if (!teamId || !BackendNames::isRecordId(*teamId))
        throw CloudError::functions(CloudError::invalidArgument, QStringLiteral("A valid teamId is required."));
    return *teamId;
}

Team loadTeam(FunctionContext& context, const QString& teamId)
{
    const DocumentSnapshot snapshot = context.get(Collection::teams, teamId);
    if (!snapshot.exists)
        throw CloudError::functions(CloudError::notFound, QStringLiteral("The team does not exist."));
    std::optional<Team> team = readTeam(snapshot.data);
    if (!team)
        throw CloudError::functions(CloudError::failedPrecondition, QStringLiteral("The team document is unreadable."));
    return *team;
}

// A member id whose document points at another team (or none) is left alone: the id is stale
// and clearing it would take that user out of a team they still belong to. Returns the member's
// user document when it was cleared.
std::optional<DocumentSnapshot> clearMembership(
    FunctionContext& context, const QString& uid, const QString& teamId, const QDateTime& now)
{
    const DocumentSnapshot user = context.get(Collection::users, uid);
    const Value* stored = user.exists ? user.field(UserKey::teamId) : nullptr;
    const QString* storedTeam = stored ? stored->string() : nullptr;
    if (!storedTeam || *storedTeam != teamId)
        return std::nullopt;
    FieldUpdates update;
    update.insert(UserKey::teamId, FieldValue::deleteField());
    update.insert(UserKey::teamRole, FieldValue::deleteField());
    update.insert(UserKey::updatedAt, Value(now));
    context.update(Collection::users, uid, update);
    return user;
}

// A member as the caller knows them, for the answer's list of members left without a notice:
// the account's address, else the address the member's document shows, else the uid.
QString memberLabel(const DocumentSnapshot& member, const std::optional<QString>& accountEmail)
{
    if (accountEmail && !accountEmail->isEmpty())
        return *accountEmail;
    const Value* shown = member.field(UserKey::email);
    if (shown && shown->string() && !shown->string()->isEmpty())
        return *shown->string();
    return member.id;
}

// One notice per member, to the address of the member's account (a user document's "email" is
// only what a client wrote), in the language the member chose in the app. Returns the id of the
// queued mail; nothing when the member has no address to write to.
std::optional<QString> queueNotice(FunctionContext& context, const DocumentSnapshot& member, const QString& teamId,
    const QString& teamName, const std::optional<QString>& email)
{
    if (!email || email->isEmpty())
        return std::nullopt;
    const Value* language = member.field(UserKey::selectedLanguage);
    const std::optional<QString> selected
        = language && language->string() ? std::optional<QString>(*language->string()) : std::nullopt;
    const QString id = Database::generateId();
    context.set(Collection::mail, id,
        makeDissolutionNoticeMail(*email, teamId, teamName, DissolutionNotice::languageOf(selected)));
    return id;
}

// Every invitation of the team goes, whatever its status: a team created again under the same id
// must not find the old team's invitations (who was invited, who accepted). The invitation e-mail
// is stored under the invitation's id and goes with it, so that nobody is invited into a team
// that no longer exists.
void deleteInvitations(FunctionContext& context, const QString& teamId)
{
    for (const DocumentSnapshot& invitation :
        context.query(Query(Collection::invitations).whereEqualTo(DocumentFields::Invitation::teamId, teamId))) {
        context.remove(Collection::invitations, invitation.id);
        if (context.get(Collection::mail, invitation.id).exists)
            context.remove(Collection::mail, invitation.id);
    }
}

// The start of the period after the one `now` lies in. The stored period may have begun many
// periods ago (nobody used the team for months): it is moved forward until `now` is inside it.
QDateTime currentPeriodEnd(const Team& team, const QDateTime& now)
{
    QDateTime end = TeamPeriod::nextStart(team.currentPeriodStart, team.billingAnchorDay);
    while (end <= now) {
        const QDateTime next = TeamPeriod::nextStart(end, team.billingAnchorDay);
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
        QFile::remove(StoragePath::resolve(filesDirectory, BackendNames::teamLogoPath(teamId), false));
    } catch (const CloudError&) {
        // No logo folder yet: nothing to delete.
    }
}

} // namespace

namespace DissolveTeamFunction {

Value run(
    FunctionContext& context, const ValueMap& data, const QString& filesDirectory, const AccountEmail& accountEmail)
{
    const QString teamId = requireTeamId(data);
    const Team team = loadTeam(context, teamId);
    if (team.adminIds.isEmpty() || team.adminIds.first() != context.uid())
        throw CloudError::functions(
            CloudError::permissionDenied, QStringLiteral("Only the team's primary administrator can dissolve it."));

    const QDateTime now = context.now();
    const QDateTime periodEnd = currentPeriodEnd(team, now);
    QStringList members = team.memberIds;
    for (const QString& admin : team.adminIds) {
        if (!members.contains(admin))
            members.append(admin);
    }
    // Each member's notice as queued (the mail's id), or nothing: the label says who it is.
    QList<std::pair<QString, std::optional<QString>>> notices;
    for (const QString& uid : members) {
        const std::optional<DocumentSnapshot> member = clearMembership(context, uid, teamId, now);
        if (!member)
            continue;
        const std::optional<QString> email = accountEmail ? accountEmail(uid) : std::nullopt;
        notices.append({ memberLabel(*member, email), queueNotice(context, *member, teamId, team.name, email) });
    }
    deleteInvitations(context, teamId);
    context.remove(Collection::teams, teamId);

    // The strict internet date-time the app's client reads back, always in UTC.
    ValueMap result;
    result.insert(BackendNames::dissolveTeamPeriodEndResult, Value(internetDateTimeFormatter(periodEnd)));
    result.insert(BackendNames::dissolveTeamUnnotifiedResult, Value(ValueList {}));
    // The caller is told who gets no notice, so that the app never claims every member was
    // told. Judged once the store has done its own work before the commit: a server leaves out
    // a notice whose recipient has had too much mail in the hour.
    context.beforeAnswer([&context, notices](Value& answer) {
        ValueList unnotified;
        for (const auto& [label, mailId] : notices) {
            if (!mailId || !context.get(Collection::mail, *mailId).exists)
                unnotified.append(Value(label));
        }
        ValueMap revised = *answer.map();
        revised.insert(BackendNames::dissolveTeamUnnotifiedResult, Value(unnotified));
        answer = Value(revised);
    });

    // Files are not part of the transaction: the logo goes once the documents are committed, so
    // a failed commit keeps the team together with its logo.
    context.afterCommit([filesDirectory, teamId] { deleteLogoFile(filesDirectory, teamId); });
    return Value(result);
}

AccountEmail accountEmailIn(AccountStore& accounts)
{
    return [&accounts](const QString& uid) -> std::optional<QString> {
        const std::optional<AccountRecord> account = accounts.findAccountByUid(uid);
        if (!account)
            return std::nullopt;
        return account->email;
    };
}

} // namespace DissolveTeamFunction

} // namespace cloud::local
