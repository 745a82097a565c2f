// Creating and leaving a team, removing members and changing roles.
#include "services/TeamService.h"

#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "services/RecordId.h"
#include "services/TeamError.h"
#include "services/TeamServiceIds.h"
#include "services/TeamServiceText.h"

namespace Collection = AppConstants::FirestoreCollection;

// From setLoading on there are two ways out, the catch block and the last line, and both lower the
// flag again.
QCoro::Task<> TeamService::createTeam(QString name)
{
    const cloud::AuthUser user = requireSignedIn();
    const std::optional<UserData> userData = m_userData();
    // An unknown record lets the call pass; only a record that names a team refuses it.
    if (userData && userData->teamId)
        throw TeamError(TeamError::Case::alreadyInTeam);
    const QString trimmed = trimSpacesAndTabs(name);
    if (trimmed.isEmpty())
        throw TeamError(TeamError::Case::invalidTeamName);

    setLoading(true);
    // Without this, the message of an earlier failure would stay up during the new attempt.
    setErrorMessage(std::nullopt);
    // Read once, so the team and the user document carry the same time.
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
        // fail informs what is bound to the properties, and the rethrow informs the awaiting
        // caller.
        fail(QStringLiteral("チームの作成に失敗しました"), true);
        throw;
    }
    // Started only after the commit: before it the team document does not exist, and
    // handleTeamSnapshot treats a missing document as no team.
    startListening(team.teamId);
    appLog(QStringLiteral("✅ チーム作成完了: ") + name);
    setLoading(false);
}

QCoro::Task<> TeamService::leaveTeam()
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    if (team.adminIds.contains(user.uid) && team.adminIds.size() == 1)
        throw TeamError(TeamError::Case::lastAdmin);
    // Checked while the loading flag is still down. A throw between setLoading and the try block
    // would leave the flag raised.
    TeamServiceIds::requireUuid(team.teamId, "team id");

    setLoading(true);
    const QDateTime now = m_now();
    try {
        co_await m_db.commit(membershipRemoval(user.uid, team.teamId, now));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("チームからの退出に失敗しました"), true);
        throw;
    }
    // Clears the team at once instead of waiting for the changed user record. After a failed
    // commit this is not reached, so the team stays watched.
    stopListening();
    appLog(QStringLiteral("✅ チーム退出完了"));
    setLoading(false);
}

QCoro::Task<> TeamService::removeMember(QString userId)
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    // Leaving is the job of leaveTeam, which has its own check for the last admin.
    if (userId == user.uid)
        throw TeamError(TeamError::Case::cannotRemoveSelf);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    setLoading(true);
    const QDateTime now = m_now();
    try {
        // The removed user's record loses its teamId in this batch; on that user's side
        // onUserDataChanged then drops the team.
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
        // Nothing is changed locally: the new admin appears in currentTeam when the listener
        // delivers the updated document.
        co_await m_db.commit(roleChange(userId, TeamRole::admin, team.teamId, now));
    } catch (const QuiblyError&) {
        // This operation raises no loading flag, hence false.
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
    // At least two admins are needed so that one is left: A and B become A. Under the same
    // condition an admin may demote themselves.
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
