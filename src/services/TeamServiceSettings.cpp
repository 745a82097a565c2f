// The team's name, shared prompt and logo, inviting and dissolving.
#include "services/TeamService.h"

#include "cloud/BackendNames.h"
#include "common/AppConstants.h"
#include "common/AppLog.h"
#include "common/TextTrim.h"
#include "services/InvitationService.h"
#include "services/StripeService.h"
#include "services/TeamError.h"
#include "services/TeamServiceIds.h"

namespace Collection = AppConstants::FirestoreCollection;

// Stores the trimmed name. The teamName property follows when the listener delivers the changed
// document, not when this returns.
QCoro::Task<> TeamService::updateTeamName(QString name)
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    const QString trimmed = TextTrim::spacesAndTabs(name);
    // A name made of spaces and tabs alone counts as empty.
    if (trimmed.isEmpty())
        throw TeamError(TeamError::Case::invalidTeamName);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    const QDateTime now = m_now();
    cloud::FieldUpdates update;
    // Names just the fields to change, so the rest of the document is not written back from a
    // possibly older copy.
    update.insert(TeamData::Key::name, trimmed);
    update.insert(TeamData::Key::updatedAt, cloud::Value(now));
    try {
        co_await m_db.updateDocument(Collection::teams, team.teamId, std::move(update));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("チーム名の更新に失敗しました"), false);
        throw;
    }
    appLog(QStringLiteral("✅ チーム名更新完了: ") + name);
}

QCoro::Task<> TeamService::updateCustomPrompt(QString prompt)
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    const QDateTime now = m_now();
    cloud::FieldUpdates update;
    // Clearing the prompt removes the field instead of storing an empty text. Only the empty
    // string does so: a prompt of blanks is stored as typed.
    update.insert(
        TeamData::Key::customPrompt, prompt.isEmpty() ? cloud::FieldValue::deleteField() : cloud::FieldValue(prompt));
    update.insert(TeamData::Key::updatedAt, cloud::Value(now));
    try {
        co_await m_db.updateDocument(Collection::teams, team.teamId, std::move(update));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("カスタムプロンプトの更新に失敗しました"), false);
        throw;
    }
    appLog(QStringLiteral("✅ カスタムプロンプト更新完了"));
}

// The order matters: the file is stored first, then its download URL is asked for, and the team
// document is written last. Members therefore do not see a new logoURL before its file exists.
QCoro::Task<QString> TeamService::uploadLogo(QByteArray jpegData)
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    setLoading(true);
    const QDateTime now = m_now();
    // Built from the team id alone, so a new logo takes the place of the former one.
    const QString path = cloud::BackendNames::teamLogoPath(team.teamId);
    QString url;
    try {
        co_await m_storage.upload(path, std::move(jpegData), QStringLiteral("image/jpeg"));
        // Fully encoded, so the stored text stays a valid URL whatever characters the path
        // contains.
        url = (co_await m_storage.downloadUrl(path)).toString(QUrl::FullyEncoded);
        cloud::FieldUpdates update;
        update.insert(TeamData::Key::logoURL, url);
        update.insert(TeamData::Key::updatedAt, cloud::Value(now));
        co_await m_db.updateDocument(Collection::teams, team.teamId, std::move(update));
    } catch (const QuiblyError&) {
        // One catch covers all three steps; whichever fails, the document update has not succeeded
        // and the caller gets that step's error.
        fail(QStringLiteral("ロゴのアップロードに失敗しました"), true);
        throw;
    }
    appLog(QStringLiteral("✅ ロゴアップロード完了"));
    setLoading(false);
    co_return url;
}

// File and document are handled in separate try blocks, because only the document update decides
// whether the operation succeeds.
QCoro::Task<> TeamService::deleteLogo()
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    requireAdmin(team, user.uid);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    setLoading(true);
    const QDateTime now = m_now();
    try {
        co_await m_storage.deleteFile(cloud::BackendNames::teamLogoPath(team.teamId));
    } catch (const QuiblyError&) {
        // A logo that is already gone must not keep its address in the team document.
    }
    cloud::FieldUpdates update;
    // Removes the field rather than blanking it, so the document has no logo address at all.
    update.insert(TeamData::Key::logoURL, cloud::FieldValue::deleteField());
    update.insert(TeamData::Key::updatedAt, cloud::Value(now));
    try {
        co_await m_db.updateDocument(Collection::teams, team.teamId, std::move(update));
    } catch (const QuiblyError&) {
        fail(QStringLiteral("ロゴの削除に失敗しました"), true);
        throw;
    }
    appLog(QStringLiteral("✅ ロゴ削除完了"));
    setLoading(false);
}

// Errors of the invitation service pass straight to the caller; this method sets neither
// errorMessage nor the loading flag. The member map handed over is the one fetchMembers last
// published, which can lag behind the team.
QCoro::Task<InvitationEmailInfo> TeamService::inviteMember(QString email, TeamRole role)
{
    const TeamData team = requireTeam();
    co_return co_await m_invitations.sendInvitation(std::move(email), team, m_teamMembers, role);
}

QCoro::Task<DissolveTeamResult> TeamService::dissolveTeam()
{
    const cloud::AuthUser user = requireSignedIn();
    const TeamData team = requireTeam();
    // Asks for the primary admin, where the other team changes accept anyone in adminIds.
    if (!team.isPrimaryAdmin(user.uid))
        throw TeamError(TeamError::Case::notPrimaryAdmin);
    TeamServiceIds::requireUuid(team.teamId, "team id");

    setLoading(true);
    setErrorMessage(std::nullopt);
    DissolveTeamResult result;
    try {
        // The whole dissolution is this one call; no batch is committed from here.
        result = co_await m_stripe.dissolveTeam(team.teamId);
    } catch (const QuiblyError&) {
        fail(StripeService::failureMessage, true);
        throw;
    }
    // Reached only on success, so a failed attempt leaves the team published and watched. The
    // local copy still supplies the name for the log after m_currentTeam is cleared.
    stopListening();
    appLog(QStringLiteral("✅ チーム解散完了: ") + team.name);
    setLoading(false);
    co_return result;
}
