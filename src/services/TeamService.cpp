/*
 * Keeps one team and its members in step with the database and changes them for the signed-in
 * user. A record reaching onUserDataChanged starts or ends the team listener; handleTeamSnapshot
 * publishes the team it is sent and starts fetchMembers for the people in it. Operations pass
 * their guards and commit a write batch, and the changed data comes back through the listener.
 * m_membersGeneration ties the parts together: whatever replaces or clears the published team
 * raises it first, so a slower member load cannot publish over newer state.
 */
#include "services/TeamService.h"

#include "cloud/remote/RemoteBackend.h"
#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/TextTrim.h"
#include "services/InvitationService.h"
#include "services/RecordId.h"
#include "services/StripeService.h"
#include "services/TeamError.h"
#include "services/TeamServiceIds.h"
#include "services/UserService.h"

#include <QPointer>

namespace Collection = AppConstants::FirestoreCollection;

namespace {

std::unique_ptr<TeamService>& sharedInstance()
{
    static std::unique_ptr<TeamService> instance;
    return instance;
}

// Whether the user service holds a pointer to the shared instance, which must then be taken
// back before that instance goes.
bool& observedByUserService()
{
    static bool observed = false;
    return observed;
}

} // namespace

// Until a provider is set the user's record counts as unknown: recordAllows falls back on the
// delivered record, and the alreadyInTeam guard of createTeam lets the call pass.
TeamService::TeamService(
    cloud::CloudServices& cloud, InvitationService& invitations, StripeService& stripe, QObject* parent)
    : QObject(parent)
    , m_auth(cloud.auth())
    , m_db(cloud.db())
    , m_storage(cloud.storage())
    , m_invitations(invitations)
    , m_stripe(stripe)
    , m_userData([] { return std::optional<UserData>(); })
    , m_now([] { return QDateTime::currentDateTime(); })
{
    if (cloud::remote::RemoteBackend* remote = cloud.remoteBackend()) {
        connect(&remote->listeners(), &cloud::remote::RemoteListenerChannel::connected, this,
            &TeamService::connectionRestored);
    }
}

TeamService::~TeamService()
{
    // Ended directly rather than through stopListening, so destruction emits no change signals and
    // does not call the invitation service.
    if (m_teamListener)
        m_teamListener->remove();
}

TeamService& TeamService::shared()
{
    std::unique_ptr<TeamService>& instance = sharedInstance();
    if (!instance) {
        instance = std::make_unique<TeamService>(
            cloud::CloudServices::shared(), InvitationService::shared(), StripeService::shared());
        // The provider goes in before the observer, so a record heard through the observer finds
        // it in place.
        instance->setUserDataProvider([] { return UserService::shared().currentUserData(); });
        UserService::shared().setUserDataObserver(instance.get());
        observedByUserService() = true;
    }
    return *instance;
}

// The observer is cleared before the assignment, because the assignment destroys the old instance.
// Installing null makes the next shared() build and wire a new one.
void TeamService::installShared(std::unique_ptr<TeamService> service)
{
    if (observedByUserService()) {
        UserService::shared().setUserDataObserver(nullptr);
        observedByUserService() = false;
    }
    sharedInstance() = std::move(service);
}

void TeamService::onUserDataChanged(const UserData& userData)
{
    // Stored first, since team snapshots are checked against it when the provider has no record.
    m_deliveredRecord = userData;
    if (userData.teamId) {
        // Registers afresh even when the id is unchanged. A snapshot that was held back because
        // the record did not name the team yet is thereby asked for again.
        startListening(*userData.teamId);
    } else {
        // A removed member must not keep hearing the old team: its next change would
        // publish it (and its shared prompt) again.
        removeTeamListener();
        ++m_membersGeneration;
        setCurrentTeam(std::nullopt);
        setTeamMembers({});
    }
    // Runs with or without a team, because a user outside a team can be invited too.
    m_invitations.startListening(userData.email);
}

// Leaves the published team and members alone; callers that end a team clear those themselves.
void TeamService::removeTeamListener()
{
    if (m_teamListener)
        m_teamListener->remove();
    m_teamListener.reset();
    m_watchedTeamId.clear();
}

// The provider's record wins over the delivered one. A record without a team id matches nothing,
// since an empty optional equals no string; the id passes unchecked only when neither record is
// known.
bool TeamService::recordAllows(const QString& teamId) const
{
    std::optional<UserData> record = m_userData();
    if (!record)
        record = m_deliveredRecord;
    return !record || record->teamId == teamId;
}

// Ends the previous watch before checking the id, so an invalid id leaves nothing watched. With a
// valid id the published team stays up until a snapshot replaces or clears it.
void TeamService::startListening(const QString& teamId)
{
    removeTeamListener();
    if (!TeamServiceIds::isUuid(teamId)) {
        appLog(QStringLiteral("❌ チーム監視エラー: ")
            + cloud::CloudError::database(
                cloud::CloudError::invalidArgument, QStringLiteral("The team id is not a valid id."))
                  .description());
        // Whatever was watched before is not this user's team any more.
        ++m_membersGeneration;
        setCurrentTeam(std::nullopt);
        setTeamMembers({});
        return;
    }
    // The callback may run after the service is gone; the guarded pointer then makes it do
    // nothing.
    QPointer<TeamService> self(this);
    // Set before registering, because handleTeamSnapshot checks this id even for a snapshot that
    // arrives during registration.
    m_watchedTeamId = teamId;
    m_teamListener = m_db.addDocumentListener(Collection::teams, teamId,
        [self](const std::optional<cloud::DocumentSnapshot>& snapshot, const std::optional<cloud::CloudError>& error) {
            if (self)
                self->handleTeamSnapshot(snapshot, error);
        });
}

// Ends team and invitation listening together. The delivered record is forgotten too, so that a
// later direct startListening is not held back by the team id of an earlier record.
void TeamService::stopListening()
{
    removeTeamListener();
    m_deliveredRecord.reset();
    ++m_membersGeneration;
    setCurrentTeam(std::nullopt);
    setTeamMembers({});
    m_invitations.stopListening();
}

void TeamService::handleTeamSnapshot(
    const std::optional<cloud::DocumentSnapshot>& snapshot, const std::optional<cloud::CloudError>& error)
{
    // A listener error keeps the last published team and members.
    if (error) {
        appLog(QStringLiteral("❌ チーム監視エラー: ") + error->description());
        return;
    }
    // The team document can change before the user's own record tells that the user left
    // or was removed: a team the record does not name is never published.
    if (!recordAllows(m_watchedTeamId)) {
        ++m_membersGeneration;
        setCurrentTeam(std::nullopt);
        setTeamMembers({});
        return;
    }
    if (!snapshot || !snapshot->exists) {
        // The members keep their last map; only a running load of the gone team is dropped.
        ++m_membersGeneration;
        setCurrentTeam(std::nullopt);
        return;
    }
    RecordDecodeError decodeError;
    std::optional<TeamData> team = TeamData::decode(snapshot->data, &decodeError);
    // An undecodable document leaves the last state in place as well. The generation is not
    // raised, so a member load already running may still publish.
    if (!team) {
        appLog(QStringLiteral("❌ チームデータのデコードエラー: ") + decodeError.description());
        return;
    }
    // Published only: the usage counters write the period change when they next count.
    team->resetPeriodIfNeeded(m_now());
    // Suppose two snapshots raise the count to 5 and then 6. If the load for 5 ends last, it
    // compares 5 with 6 and is dropped.
    const quint64 generation = ++m_membersGeneration;
    setCurrentTeam(team);
    // Not awaited: the team is published at once and the members follow when their documents have
    // arrived.
    fetchMembers(team->memberIds, generation);
}

// Reads the documents one after another and publishes the map once at the end. The arguments are
// values because the coroutine outlives the call that started it. A member whose document is
// missing, fails to load or cannot be decoded is left out, so the map can be smaller than
// memberIds.
QCoro::Task<> TeamService::fetchMembers(QStringList memberIds, quint64 generation)
{
    QPointer<TeamService> self(this);
    MemberMap members;
    // Bound up front, so the loop body does not reach through this after a suspension.
    cloud::Database& db = m_db;
    for (const QString& id : memberIds) {
        std::optional<cloud::DocumentSnapshot> snapshot;
        try {
            snapshot = co_await db.getDocument(Collection::users, id);
        } catch (const QuiblyError& error) {
            const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error);
            appLog(QStringLiteral("❌ メンバー情報取得エラー: ")
                + (cloudError ? cloudError->description() : error.localizedDescription()));
        }
        // The service can be destroyed during the wait, and its members must not be touched then.
        if (!self)
            co_return;
        if (!snapshot || !snapshot->exists)
            continue;
        if (std::optional<UserData> member = UserData::decode(snapshot->data))
            members.insert(id, std::move(*member));
    }
    // An outdated load still reads to its end; only its result is dropped here.
    if (self && generation == m_membersGeneration)
        setTeamMembers(std::move(members));
}

// Creating and leaving a team, removing members and changing roles.

QCoro::Task<> TeamService::createTeam(QString name)
{
    // The guards come before the loading flag, so a refusal leaves the flag and the error message
    // as they were.
    const cloud::AuthUser user = requireSignedIn();
    const std::optional<UserData> userData = m_userData();
    if (userData && userData->teamId)
        throw TeamError(TeamError::Case::alreadyInTeam);
    const QString trimmed = TextTrim::spacesAndTabs(name);
    if (trimmed.isEmpty())
        throw TeamError(TeamError::Case::invalidTeamName);

    setLoading(true);
    setErrorMessage(std::nullopt);
    const QDateTime now = m_now();
    const TeamData team = TeamData::create(newRecordId(), trimmed, user.uid, now);

    // One batch: a team whose creator does not point at it would be an orphan nobody can
    // manage, and a failure must reach the caller instead of being lost.
    cloud::FieldUpdates userUpdate;
    userUpdate.insert(UserData::Key::teamId, team.teamId);
    userUpdate.insert(UserData::Key::teamRole, toRaw(TeamRole::admin));
    userUpdate.insert(UserData::Key::updatedAt, cloud::Value(now));
    cloud::WriteBatch batch;
    batch.set(Collection::teams, team.teamId, team.encode());
    batch.update(Collection::users, user.uid, std::move(userUpdate));
    try {
        co_await m_db.commit(std::move(batch));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("チームの作成に失敗しました"), true);
        throw;
    }
    // The user's own record may not name the new team yet. recordAllows then holds the snapshot
    // back, and the record's arrival in onUserDataChanged starts the listener again.
    startListening(team.teamId);
    appLog(QStringLiteral("✅ チーム作成完了: ") + name);
    setLoading(false);
}

QCoro::Task<> TeamService::leaveTeam()
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    // Only a sole admin is refused: with admins A and B either may leave, with A alone A may not,
    // and a plain member passes in both cases.
    if (team.adminIds.contains(user.uid) && team.adminIds.size() == 1)
        throw TeamError(TeamError::Case::lastAdmin);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    setLoading(true);
    const QDateTime now = m_now();
    try {
        co_await m_db.commit(membershipRemoval(user.uid, team.teamId, now));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("チームからの退出に失敗しました"), true);
        throw;
    }
    stopListening();
    appLog(QStringLiteral("✅ チーム退出完了"));
    setLoading(false);
}

// The caller is an admin and cannot name themselves, so going by the team held here at least one
// admin remains after a removal.
QCoro::Task<> TeamService::removeMember(QString userId)
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    if (userId == user.uid)
        throw TeamError(TeamError::Case::cannotRemoveSelf);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    setLoading(true);
    const QDateTime now = m_now();
    try {
        co_await m_db.commit(membershipRemoval(userId, team.teamId, now));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("メンバーの削除に失敗しました"), true);
        throw;
    }
    appLog(QStringLiteral("✅ メンバー削除完了: ") + userId);
    setLoading(false);
}

QCoro::Task<> TeamService::promoteToAdmin(QString userId)
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    const QDateTime now = m_now();
    try {
        co_await m_db.commit(roleChange(userId, TeamRole::admin, team.teamId, now));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("管理者への昇格に失敗しました"), false);
        throw;
    }
    appLog(QStringLiteral("✅ 管理者に昇格: ") + userId);
}

QCoro::Task<> TeamService::demoteToMember(QString userId)
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    // Tested before the target is looked at: with a single admin, naming a plain member is refused
    // as lastAdminCannotDemote, not as notAnAdmin.
    if (team.adminIds.size() < 2)
        throw TeamError(TeamError::Case::lastAdminCannotDemote);
    if (!team.adminIds.contains(userId))
        throw TeamError(TeamError::Case::notAnAdmin);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    const QDateTime now = m_now();
    try {
        co_await m_db.commit(roleChange(userId, TeamRole::member, team.teamId, now));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("メンバーへの降格に失敗しました"), false);
        throw;
    }
    appLog(QStringLiteral("✅ メンバーに降格: ") + userId);
}

cloud::AuthUser TeamService::requireSignedIn() const
{
    std::optional<cloud::AuthUser> user = m_auth.currentUser();
    if (!user)
        throw TeamError(TeamError::Case::notAuthenticated);
    return *user;
}

// Returns a copy, so an operation keeps its team across a suspension even if a snapshot replaces
// or clears m_currentTeam meanwhile.
TeamData TeamService::requireTeam() const
{
    if (!m_currentTeam)
        throw TeamError(TeamError::Case::noTeam);
    return *m_currentTeam;
}

// Goes by the team's adminIds, not by the teamRole in the user's record.
void TeamService::requireAdmin(const TeamData& team, const QString& uid)
{
    if (!team.adminIds.contains(uid))
        throw TeamError(TeamError::Case::notAdmin);
}

// Both documents change in one batch, so the user's record and the team's lists do not end up
// contradicting each other. The id is taken out of both lists, which lets the same batch serve
// admins and plain members.
cloud::WriteBatch TeamService::membershipRemoval(
    const QString& userId, const QString& teamId, const QDateTime& now) const
{
    cloud::FieldUpdates user;
    user.insert(UserData::Key::teamId, cloud::FieldValue::deleteField());
    user.insert(UserData::Key::teamRole, cloud::FieldValue::deleteField());
    user.insert(UserData::Key::updatedAt, cloud::Value(now));
    cloud::FieldUpdates team;
    // Removing by value keeps entries another client added meanwhile; writing back the list held
    // here could drop them.
    team.insert(TeamData::Key::memberIds, cloud::FieldValue::arrayRemove({ cloud::Value(userId) }));
    team.insert(TeamData::Key::adminIds, cloud::FieldValue::arrayRemove({ cloud::Value(userId) }));
    team.insert(TeamData::Key::updatedAt, cloud::Value(now));
    cloud::WriteBatch batch;
    batch.update(Collection::users, userId, std::move(user));
    batch.update(Collection::teams, teamId, std::move(team));
    return batch;
}

// Changes teamRole and adminIds together. memberIds stays as it is, so a demoted admin is still a
// member.
cloud::WriteBatch TeamService::roleChange(
    const QString& userId, TeamRole role, const QString& teamId, const QDateTime& now) const
{
    cloud::FieldUpdates user;
    user.insert(UserData::Key::teamRole, toRaw(role));
    user.insert(UserData::Key::updatedAt, cloud::Value(now));
    cloud::FieldUpdates team;
    team.insert(TeamData::Key::adminIds,
        role == TeamRole::admin ? cloud::FieldValue::arrayUnion({ cloud::Value(userId) })
                                : cloud::FieldValue::arrayRemove({ cloud::Value(userId) }));
    team.insert(TeamData::Key::updatedAt, cloud::Value(now));
    cloud::WriteBatch batch;
    batch.update(Collection::users, userId, std::move(user));
    batch.update(Collection::teams, teamId, std::move(team));
    return batch;
}

// Only reports; the callers rethrow. Operations that never raised the loading flag pass false, so
// they do not lower one that another running operation raised.
void TeamService::fail(const QString& sentence, bool wasLoading)
{
    setErrorMessage(sentence);
    if (wasLoading)
        setLoading(false);
}

// Assigned before emitting, so slots that read the getters see the new value. An equal value emits
// nothing, which spares bindings a needless refresh.
void TeamService::setCurrentTeam(const std::optional<TeamData>& team)
{
    if (m_currentTeam == team)
        return;
    m_currentTeam = team;
    emit currentTeamChanged();
}

// memberCount follows this map, so it counts the loaded member documents and not the ids in the
// team.
void TeamService::setTeamMembers(MemberMap members)
{
    if (m_teamMembers == members)
        return;
    m_teamMembers = std::move(members);
    emit teamMembersChanged();
}

void TeamService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged(loading);
}

// No message and an empty message are different values here, although errorMessageText turns both
// into an empty string.
void TeamService::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}
